#pragma once
// The card file QCF<n>.DAT of one card, and the dates it holds.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace qcf {

struct ContactRecord {
    std::string lastName;
    std::string firstName;
    std::string company;
    std::string address;
    std::string city;
    std::string state;
    std::string zip;
    std::string businessPhone;
    std::string homePhone;
    std::string fax;
    std::string lastContactDate;
    std::string flag;
    std::string flagDate;
    std::string originalRecordDate;
    std::string remarks;
    std::string title;

    static constexpr std::size_t kFieldCount = 16;
    // The longest value a card holds, in characters (bytes). A typed line gives at most 255 and
    // a log line's stamp adds a few; a limit keeps every card's CSV row under the line length a
    // CSV reader takes, so that whatever is stored can be exported and read back.
    static constexpr std::size_t kLongestValue = 1024;
    // The fields in card-file order.
    std::array<std::string*, kFieldCount> fields();
    std::array<const std::string*, kFieldCount> fields() const;
    bool operator==(const ContactRecord&) const = default;
};

// "QCF" + number + ".DAT"; a number that is not plain digits is a damaged index (StoreError Damaged).
std::string cardFileName(std::string_view recordNumber);
// "QCFX" + number + ".DAT": the card's companion file, where qcf-cards keeps what the card has no
// field for. The full-screen program never reads it ('X' is no digit, so the name is none of
// QCF.DAT, QCF<digits>.DAT and QCFRL<digits>.DAT); the store writes it whole with the card's
// other files and never looks inside.
std::string companionFileName(std::string_view recordNumber);
// The sixteen values of a card file's bytes; too few is StoreError Damaged "Input past end of file".
ContactRecord parseCardFile(std::string_view bytes);
// The bytes of a card file holding `record`, as writeCardFile writes them.
std::string formatCardFile(const ContactRecord& record);
ContactRecord readCardFile(const std::filesystem::path& dir, std::string_view recordNumber);
// Replaces the card's file whole. isNew: the card is being created (its file may not exist).
void writeCardFile(const std::filesystem::path& dir, std::string_view recordNumber,
                   const ContactRecord& record, bool isNew);

// MM/DD/YY from the first six characters of a CompactDate (a shorter text gives what it has).
std::string compactDateDisplay(std::string_view stored);
// The CompactDate MMDDYY of a calendar date.
std::string compactDateOf(int year, int month, int day);

}  // namespace qcf
