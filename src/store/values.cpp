#include "store/values.h"

#include "store/store_error.h"

namespace qcf {

namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kBlank = ' ';
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = '\x1A';

// Without the end-of-file marks a DOS editor may leave behind.
std::string_view withoutEndMark(std::string_view data) {
    while (!data.empty() && data.back() == kCtrlZ) data.remove_suffix(1);
    return data;
}

}  // namespace

ValueReader::ValueReader(std::string_view data) : data_(withoutEndMark(data)) {}

std::string ValueReader::next() {
    while (pos_ < data_.size() && data_[pos_] == kBlank) ++pos_;
    if (pos_ >= data_.size()) throw StoreError(StoreErrorKind::Damaged, "Input past end of file");

    // A line ends with CR LF, a lone CR or a lone LF; consumes the one at pos_ if there is one.
    auto skipLineEnd = [&] {
        if (pos_ < data_.size() && data_[pos_] == kCr) ++pos_;
        if (pos_ < data_.size() && data_[pos_] == kLf) ++pos_;
    };

    if (data_[pos_] == kQuote) {
        const std::size_t start = pos_ + 1;
        const std::size_t close = data_.find(kQuote, start);
        if (close == std::string_view::npos) {
            // The file ends inside the value: what is there is the value.
            pos_ = data_.size();
            return std::string(data_.substr(start));
        }
        std::string value(data_.substr(start, close - start));
        pos_ = close + 1;
        while (pos_ < data_.size() && data_[pos_] == kBlank) ++pos_;
        if (pos_ < data_.size() && data_[pos_] == kComma) {
            ++pos_;
        } else {
            // Anything but a comma or a line end stays unread and begins the next value.
            skipLineEnd();
        }
        return value;
    }

    const std::size_t start = pos_;
    std::size_t end = start;
    while (end < data_.size() && data_[end] != kComma && data_[end] != kCr && data_[end] != kLf) ++end;
    pos_ = end;
    if (pos_ < data_.size() && data_[pos_] == kComma) {
        ++pos_;
    } else {
        skipLineEnd();
    }
    while (end > start && data_[end - 1] == kBlank) --end;
    return std::string(data_.substr(start, end - start));
}

std::string storableValue(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        // The format has no escape: a quote would end the value early and a line break would
        // start a new record, shifting every later value. Keep the file whole instead.
        if (c == kQuote) {
            c = '\'';
        } else if (c == kCr || c == kLf) {
            c = kBlank;
        }
    }
    return out;
}

std::string formatRecordLine(const std::vector<std::string>& values) {
    std::string line;
    bool first = true;
    for (const std::string& value : values) {
        if (!first) line += kComma;
        first = false;
        line += kQuote;
        line += storableValue(value);
        line += kQuote;
    }
    line += kCr;
    line += kLf;
    return line;
}

std::string printableText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace qcf
