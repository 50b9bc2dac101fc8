// Sets SHAREDPURSUIT_THREADS for the module calls made while it lives, and
// restores what was there before.
#ifndef SHAREDPURSUIT_TESTS_THREADCOUNT_H
#define SHAREDPURSUIT_TESTS_THREADCOUNT_H

#include <cstdlib>
#include <string>

namespace fixtures {

class ThreadCount {
public:
    explicit ThreadCount(int n) {
        const char* old = std::getenv(name);
        hadValue_ = old != nullptr;
        if (hadValue_) old_ = old;
        setenv(name, std::to_string(n).c_str(), 1);
    }
    ~ThreadCount() {
        if (hadValue_) setenv(name, old_.c_str(), 1);
        else unsetenv(name);
    }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;

private:
    static constexpr const char* name = "SHAREDPURSUIT_THREADS";
    bool hadValue_ = false;
    std::string old_;
};

// The thread counts every differential comparison runs the module with:
// single-threaded, two, and an odd count above two.
const int comparedThreadCounts[] = {1, 2, 5};

}  // namespace fixtures

#endif
