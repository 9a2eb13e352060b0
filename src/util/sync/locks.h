#pragma once
// A named, recursive lock and a scoped holder for it. The name is drawn from
// the process-wide random generator: it tells locks apart in traces, nothing
// more.
#include <pthread.h>

class LockableObject {
public:
    LockableObject();
    virtual ~LockableObject();
    LockableObject(const LockableObject&) = delete;
    LockableObject& operator=(const LockableObject&) = delete;

    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual const char* get_name() const { return name; }

protected:
    // Four groups of 8, 4, 4 and 16 digits joined by '-', NUL-terminated.
    char name[40];
};

// A thread holding the lock may take it again; it is free once every level
// has been released.
class LightweightLock : public LockableObject {
public:
    LightweightLock();
    ~LightweightLock() override;
    void lock() override;
    void unlock() override;

private:
    pthread_mutex_t mutex;
};

// Holds a lock for its own lifetime; must not outlive the lock.
class AutoLock {
public:
    explicit AutoLock(LockableObject* lock);
    virtual ~AutoLock();
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

private:
    LockableObject* held;
};
