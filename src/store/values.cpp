#include "store/values.h"

#include "store/store_error.h"

namespace qcf {

namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kBlank = ' ';
constexpr char kCr = '\r';
constexpr char kLf = '\n';

}  // namespace

std::string ValueReader::next() {
    while (pos_ < data_.size() && data_[pos_] == kBlank) ++pos_;
    if (pos_ >= data_.size()) throw StoreError("Input past end of file");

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
        if (pos_ < data_.size()) {
            if (data_[pos_] == kComma) {
                ++pos_;
            } else if (data_[pos_] == kCr) {
                ++pos_;
                if (pos_ < data_.size() && data_[pos_] == kLf) ++pos_;
            }
            // Anything else stays unread and begins the next value.
        }
        return value;
    }

    const std::size_t start = pos_;
    std::size_t end = start;
    while (end < data_.size() && data_[end] != kComma && data_[end] != kCr) ++end;
    pos_ = end;
    if (pos_ < data_.size()) {
        const bool cr = data_[pos_] == kCr;
        ++pos_;
        if (cr && pos_ < data_.size() && data_[pos_] == kLf) ++pos_;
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

}  // namespace qcf
