#include "PropertyID.h"

#include "CHmiSingleLock.h"
#include "COSMutex.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <string>

namespace {

// Names live until the process ends; a deque keeps each copy where it is
// while the list grows, so the texts handed out stay valid.
struct SNames {
    COSMutex mutex;
    std::deque<std::string> names;
    std::atomic<unsigned int> nCount{0};
};

// Created on first use; the creation itself is guarded (function-local
// static), so the first calls may come from several threads.
SNames& names()
{
    static SNames* s_pNames = new SNames();
    return *s_pNames;
}

} // namespace

unsigned int PropertyID::reg(const char* name)
{
    const char* text = name != nullptr ? name : "";
    SNames& n = names();
    CHmiSingleLock lock(n.mutex);
    unsigned int number = 0;
    for (const std::string& known : n.names) {
        if (known == text) {
            return number;
        }
        ++number;
    }
    n.names.emplace_back(text);
    n.nCount.store(static_cast<unsigned int>(n.names.size()), std::memory_order_release);
    return number;
}

unsigned int PropertyID::reg(const THmiString<char>& name) { return reg(name.c_str()); }

const char* PropertyID::getName(unsigned int number)
{
    SNames& n = names();
    CHmiSingleLock lock(n.mutex);
    return number < n.names.size() ? n.names[number].c_str() : "";
}

unsigned int PropertyID::count() { return names().nCount.load(std::memory_order_acquire); }
