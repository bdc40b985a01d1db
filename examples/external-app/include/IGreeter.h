#ifndef I_GREETER_H
#define I_GREETER_H
// IGreeter: what the greeter plugin offers. Host and plugin share this header;
// the plugin manager finds the plugin by the interface's name ("IGreeter").
#include <string>

class IGreeter {
public:
    virtual ~IGreeter() {}
    virtual std::string greet(const std::string& name) const = 0;
    virtual unsigned int startCount() const = 0;
};

#endif
