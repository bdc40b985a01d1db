/*
 * Turns tagged values into parcel bytes and parcel bytes back into printable lines. write appends
 * each value as its tag byte followed by its payload. print walks the parcel until no data is left
 * and stops at the first value it cannot decode. Strings pass through writeText and readText,
 * which convert between std::string and kvz::BasicString. Bundle entries pass through a
 * kvz::Bundle of CTextValue values, so duplicate keys collapse before the count is written.
 */
#include "CParcelMessage.h"

#include "VariantValue.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

// The string values parcelcat keeps in a bundle.
class CTextValue : public kvz::VariantValue {
public:
    explicit CTextValue(const std::string& text) : m_text(text) {}
    // nothrow new yields a null pointer instead of throwing when the heap refuses.
    kvz::VariantValue* clone() const override { return new (std::nothrow) CTextValue(m_text); }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

bool writeText(kvz::Parcel& parcel, const std::string& text, std::string& reason)
{
    // A length must stay below kMaxStringLength, so the largest accepted size is kMaxStringLength
    // - 1, the figure the message reports.
    if (text.size() >= kvz::Parcel::kMaxStringLength) {
        reason = "a text of " + std::to_string(text.size()) + " bytes is too long (at most " +
                 std::to_string(kvz::Parcel::kMaxStringLength - 1) + ")";
        return false;
    }
    kvz::BasicString<char> s(text.data(), static_cast<int32_t>(text.size()));
    // A BasicString whose length differs from the source size is reported as out of memory, and so
    // is a failed write.
    if (static_cast<size_t>(s.length()) != text.size() || !parcel.writeString(s)) {
        reason = "out of memory";
        return false;
    }
    return true;
}

bool readText(const kvz::Parcel& parcel, std::string& text)
{
    kvz::BasicString<char> s;
    if (!parcel.readString(s)) {
        return false;
    }
    // Assigning with the length keeps any bytes after an embedded NUL.
    text.assign(s.c_str(), s.length());
    return true;
}

} // namespace

// A tag other than 'i' or 's' is written as a bundle. The first failure returns at once and leaves
// the values before it in the parcel.
bool CParcelMessage::write(const std::vector<SValue>& values, kvz::Parcel& parcel, std::string& reason)
{
    for (const SValue& v : values) {
        if (!parcel.writeUInt8(static_cast<uint8_t>(v.tag))) {
            reason = "out of memory";
            return false;
        }
        if (v.tag == 'i') {
            if (!parcel.writeInt32(v.number)) {
                reason = "out of memory";
                return false;
            }
        } else if (v.tag == 's') {
            if (!writeText(parcel, v.text, reason)) {
                return false;
            }
        } else {
            // The entries go through a real bundle: a key given twice keeps its last value.
            kvz::Bundle bundle;
            for (const auto& e : v.entries) {
                kvz::BasicString<char> key(e.first.data(), static_cast<int32_t>(e.first.size()));
                bundle[key].set(new (std::nothrow) CTextValue(e.second));
            }
            // The count comes from the bundle after duplicate keys merged, so it matches the
            // entries forEach writes. Once ok is false, the && chain skips the writes for every
            // remaining entry.
            bool ok = parcel.writeUInt32(bundle.getCount());
            bundle.forEach([&](const kvz::BasicString<char>& key, const kvz::Variant& value) {
                const CTextValue* text = static_cast<const CTextValue*>(value.get());
                ok = ok && text != nullptr && writeText(parcel, std::string(key.c_str(), key.length()), reason) &&
                     writeText(parcel, text->text(), reason);
            });
            if (!ok) {
                // writeText sets its own reason, so an empty reason means a null stored value or a
                // failed count write.
                if (reason.empty()) {
                    reason = "out of memory";
                }
                return false;
            }
        }
    }
    return true;
}

bool CParcelMessage::print(const kvz::Parcel& parcel, std::vector<std::string>& lines, unsigned int& nValues)
{
    nValues = 0;
    while (parcel.dataAvail() != 0) {
        // The offset before the tag is kept for the error line, so that line names where the bad
        // value starts.
        const uint32_t at = parcel.dataPos();
        uint8_t tag = 0;
        // The loop condition leaves at least one byte for the tag.
        parcel.readUInt8(tag);
        std::string problem;
        if (tag == 'i') {
            int32_t number = 0;
            if (parcel.readInt32(number)) {
                lines.push_back("  int " + std::to_string(number));
            } else {
                problem = "int cut short";
            }
        } else if (tag == 's') {
            std::string text;
            if (readText(parcel, text)) {
                lines.push_back("  string " + quote(text));
            } else {
                problem = "string cut short";
            }
        } else if (tag == 'b') {
            uint32_t count = 0;
            // Each entry takes at least its two string lengths.
            if (!parcel.readCount(count, 4)) {
                problem = "bundle count larger than the bytes left";
            } else {
                std::vector<std::pair<std::string, std::string>> entries;
                for (uint32_t i = 0; i < count && problem.empty(); ++i) {
                    std::pair<std::string, std::string> e;
                    if (readText(parcel, e.first) && readText(parcel, e.second)) {
                        entries.push_back(e);
                    } else {
                        problem = "bundle entry cut short";
                    }
                }
                if (problem.empty()) {
                    // Pairs sort by key, then by value, so the printout does not depend on the
                    // sender's bundle order.
                    std::sort(entries.begin(), entries.end());
                    lines.push_back("  bundle " + std::to_string(count) + (count == 1 ? " entry" : " entries"));
                    for (const auto& e : entries) {
                        lines.push_back("    " + quote(e.first) + " = " + quote(e.second));
                    }
                }
            }
        } else {
            char hex[8];
            // Example: tag 0x41 gives "unknown tag 0x41". The five characters and the NUL fit in
            // hex.
            std::snprintf(hex, sizeof hex, "0x%02x", tag);
            problem = std::string("unknown tag ") + hex;
        }
        if (!problem.empty()) {
            // The malformed value is not counted in nValues, and decoding stops there.
            lines.push_back("  malformed at byte " + std::to_string(at) + ": " + problem);
            return false;
        }
        ++nValues;
    }
    return true;
}

// Iterating as unsigned char keeps bytes 0x80 and above out of the control range, so they pass
// unchanged. Example: a"b followed by a newline becomes "a\"b\x0a".
std::string CParcelMessage::quote(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}
