#ifndef SPEECH_CSDC_PARAMS_H
#define SPEECH_CSDC_PARAMS_H
// SDC_Params: the parameters of a speech dialog control command, a
// first-in, first-out queue of values kept as 16-bit texts. The sender
// pushes typed values, the receiver pops them in the same order:
//
//   SDC_Params p;
//   p.push(1); p.push(true); p.push("x");
//   int n; bool b; std::string s;
//   p.pop(n); p.pop(b); p.pop(s);     // 1, true, "x"
//
// A pop that fails (empty queue, a text that is no number of the asked
// kind) returns false and leaves the queue as it was.
#include "THmiList.h"
#include "THmiString.h"

#include <string>

class SDC_Params {
public:
    SDC_Params();
    SDC_Params(const SDC_Params& other);
    SDC_Params& operator=(const SDC_Params& other);
    virtual ~SDC_Params();

    unsigned int size() const;
    void clear();
    const THmiList<THmiString<unsigned short> >& getList() const;

    void pushEmpty(unsigned short count);
    void push(const THmiString<unsigned short>& value);
    // A null text queues the empty string.
    void push(const unsigned short* value);
    // Each byte becomes one 16-bit code unit.
    void push(const char* value);
    void push(bool value);
    void push(int value);
    void push(unsigned int value);
    void push(float value);

    bool pop(THmiString<unsigned short>& value);
    bool pop(std::string& value);
    bool pop(bool& value);
    // Only decimal digits and '-'.
    bool pop(int& value);
    // Only decimal digits.
    bool pop(unsigned int& value);
    bool pop(float& value);

    THmiList<THmiString<unsigned short> > m_Params;
};

#endif
