#include "CQtxDltIds.h"

#include <cctype>

namespace {

const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const size_t kIdLength = 4;

std::string baseOf(const std::string& name, bool bLastPart)
{
    std::string part = name;
    if (bLastPart) {
        const size_t cut = part.find_last_of("_:./");
        if (cut != std::string::npos && cut + 1 < part.size()) {
            part = part.substr(cut + 1);
        }
    }
    std::string base;
    for (char c : part) {
        if (std::isalnum(static_cast<unsigned char>(c)) && base.size() < kIdLength) {
            base += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return base.empty() ? std::string("X") : base;
}

} // namespace

std::string CQtxDltIds::make(const std::string& name, const std::set<std::string>& taken, bool bLastPart)
{
    const std::string base = baseOf(name, bLastPart);
    if (taken.count(base) == 0) {
        return base;
    }
    // Short ids grow first, full ones change their end.
    const std::string head1 = base.size() < kIdLength ? base : base.substr(0, kIdLength - 1);
    for (const char* d = kDigits; *d != 0; ++d) {
        const std::string id = head1 + *d;
        if (taken.count(id) == 0) {
            return id;
        }
    }
    const std::string head2 = base.substr(0, kIdLength - 2 < base.size() ? kIdLength - 2 : base.size());
    for (const char* d1 = kDigits; *d1 != 0; ++d1) {
        for (const char* d2 = kDigits; *d2 != 0; ++d2) {
            const std::string id = head2 + *d1 + *d2;
            if (taken.count(id) == 0) {
                return id;
            }
        }
    }
    return std::string();
}
