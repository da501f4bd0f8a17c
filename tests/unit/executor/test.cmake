# The executor on real clusters made by the backend fixture: expression
# trees and plans built by hand, evaluated in a stand-alone backend run as
# the unprivileged account, as the server's processes do.
set_target_properties(unit_executor PROPERTIES
    CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/run-as-user)
