# Zone files: the system's time zone database is copied at install time into
# share/zequantodb/timezone, where the server's time zone library reads them.
# "localtime" is the machine's own setting, not a zone of the database, so it
# is left out (it would also win the search for the system's zone by name).
set(ZQ_SYSTEM_TZDIR /usr/share/zoneinfo CACHE PATH "Time zone database copied into the installation")
if(EXISTS ${ZQ_SYSTEM_TZDIR}/UTC)
  install(DIRECTORY ${ZQ_SYSTEM_TZDIR}/ DESTINATION ${ZQ_SHAREDIR}/timezone
          USE_SOURCE_PERMISSIONS
          PATTERN localtime EXCLUDE)
else()
  message(WARNING "no time zone database in ${ZQ_SYSTEM_TZDIR} (install tzdata)")
endif()
