/*
 * Gives each lock a random name at construction and wraps a recursive pthread mutex. AutoLock
 * locks in its constructor and unlocks in its destructor through the virtual interface, so it
 * works with any LockableObject. A null pointer is accepted and holds nothing.
 */
#include "util/sync/locks.h"

#include <cstring>
#include <string>

#include "util/kv/random_values.h"

LockableObject::LockableObject() {
    // Zeroing first supplies the terminator, since memcpy copies no NUL: 8+1+4+1+4+1+16 = 35
    // characters go into 40 bytes.
    std::memset(name, 0, sizeof name);
    std::string text = random_digit_string(8) + "-" + random_digit_string(4) + "-" + random_digit_string(4) + "-" +
                       random_digit_string(16);
    std::memcpy(name, text.data(), text.size() < sizeof name - 1 ? text.size() : sizeof name - 1);
}

LockableObject::~LockableObject() = default;

LightweightLock::LightweightLock() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

LightweightLock::~LightweightLock() { pthread_mutex_destroy(&mutex); }

void LightweightLock::lock() { pthread_mutex_lock(&mutex); }

void LightweightLock::unlock() { pthread_mutex_unlock(&mutex); }

AutoLock::AutoLock(LockableObject* lock) : held(lock) {
    if (held) held->lock();
}

AutoLock::~AutoLock() {
    if (held) held->unlock();
}
