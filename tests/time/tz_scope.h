#pragma once
// Pins the process time zone for one test and restores the previous one.
#include <cstdlib>
#include <ctime>
#include <string>

namespace vok_time_test {

class tz_scope {
public:
    explicit tz_scope(const char* zone) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~tz_scope() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    tz_scope(const tz_scope&) = delete;
    tz_scope& operator=(const tz_scope&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

}  // namespace vok_time_test
