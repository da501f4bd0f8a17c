/*
 * A setting changed for the rest of a scope.  Tests that change a setting's
 * variable (enable_sort, work_mem, log_min_messages, ...) hold one of these:
 * the variable gets its earlier value back when the scope ends, also when an
 * assertion returns early or an ERROR unwinds through the scope, so that no
 * test runs with what an earlier one left behind.
 *
 *     ZqSettingScope sortOff(enable_sort, false);
 *     ZqSettingScope level(log_min_messages);   // kept; set() changes it
 *     level.set(DEBUG2);
 */
#ifndef ZQ_TESTS_SUPPORT_SETTING_SCOPE_H
#define ZQ_TESTS_SUPPORT_SETTING_SCOPE_H

template <typename T> class ZqSettingScope
{
  public:
    explicit ZqSettingScope(T &variable) : variable_(variable), saved_(variable) {}
    ZqSettingScope(T &variable, T value) : variable_(variable), saved_(variable)
    {
        variable_ = value;
    }
    ~ZqSettingScope() { variable_ = saved_; }
    ZqSettingScope(const ZqSettingScope &) = delete;
    ZqSettingScope &operator=(const ZqSettingScope &) = delete;

    void set(T value) { variable_ = value; }

  private:
    T &variable_;
    T saved_;
};

#endif
