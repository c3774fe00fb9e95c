// Files from the programs people use (Outlook, Google Contacts, Thunderbird, Apple Contacts,
// Android, Excel), written by hand from those programs' published header lists and formats;
// what the card has no field for kept in the companion file and written back; UIDs; re-import.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "exchange/contact.h"
#include "exchange/csv_dialects.h"
#include "exchange/exchange.h"
#include "exchange_test_support.h"
#include "store/files.h"
#include "store/log_file.h"
#include "store/record_index.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qcf::exchange {
namespace {

using test::kImportDate;

ContactRecord fromElsewhere(ContactRecord r) {
    if (r.flag.empty()) r.flag = "N";
    if (r.flagDate.empty()) r.flagDate = "000000";
    r.originalRecordDate = std::string(kImportDate);
    return r;
}

struct Read {
    std::string kind;
    std::vector<ReadCard> cards;
};

Read readFixture(std::string_view name) {
    Read out;
    CardStream stream(
        std::nullopt, kImportDate, [&](ReadCard&& card) { out.cards.push_back(std::move(card)); },
        [](std::string&&) {});
    stream.feed(test::readBytes(test::exchangeFixture(name)));
    stream.finish();
    out.kind = stream.kind();
    return out;
}

bool hasLine(const std::vector<std::string>& lines, std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct PeerFile {
    const char* file;
    const char* kind;
    ContactRecord record;                 // code page 437 bytes
    std::vector<std::string> companion;   // lines the companion file must hold
    std::string name;                     // the card's name in the report, as the file writes it
};

class PeerFiles : public testing::TestWithParam<PeerFile> {};

// Company, job title, the business address and the business, home, mobile and fax numbers land
// in the card's fields; the rest in the companion file; the report names the kind of file.
TEST_P(PeerFiles, LandInTheCardsFieldsAndTheRestInTheCompanionFile) {
    const PeerFile& expected = GetParam();
    const Read read = readFixture(std::string("peers/") + expected.file);
    EXPECT_EQ(read.kind, expected.kind);
    ASSERT_EQ(read.cards.size(), 1u);
    const ReadCard& card = read.cards[0];
    ASSERT_TRUE(card.card) << card.refusal;
    EXPECT_EQ(card.card->record, expected.record);
    for (const std::string& line : expected.companion) {
        EXPECT_TRUE(hasLine(card.card->extras, line)) << line << " not among:\n" << testing::PrintToString(card.card->extras);
    }
    EXPECT_EQ(card.label(), expected.name);
}

// Expected texts are code page 437 bytes: \x81 u umlaut, \x82 e acute, \x84 a umlaut, \xE1 sharp s.
INSTANTIATE_TEST_SUITE_P(
    Exporters, PeerFiles,
    testing::Values(
        // Windows-1252; "Title" is the honorific, "Job Title" the title; the mobile finds the
        // business and home numbers taken; lower-case city and state as a person types them.
        PeerFile{"outlook.csv", "Outlook CSV",
                 fromElsewhere({.lastName = "M\x81ller", .firstName = "J\x81rgen", .company = "Kessel & Sohn",
                                .address = "Hauptstra\xE1" "e 5", .city = "K\x94ln", .state = "NRW",
                                .zip = "50667-0000", .businessPhone = "+49 221 555 0100",
                                .homePhone = "+49 221 555 0101", .fax = "+49 221 555 0103",
                                .remarks = "Met at the fair.", .title = "Einkaufsleiter"}),
                 {"N;X-QCF-FIELD=N:;;;Dr.;Jr.", "ADR;TYPE=WORK;X-QCF-FIELD=ADR:;;;;;;Germany",
                  "TEL;TYPE=CELL:+49 170 555 0104", "EMAIL;TYPE=INTERNET:juergen.mueller@example.de",
                  "URL:https://kessel.example", "BDAY:4/12/1970"},
                 "M\u00fcller, J\u00fcrgen"},
        // Labels beside values, a mobile that fills the free home number, two numbers in a cell.
        PeerFile{"google.csv", "Google Contacts CSV",
                 fromElsewhere({.lastName = "P\x82rez", .firstName = "Ana", .company = "Caf\x82 Norte",
                                .address = "Calle Mayor 1", .city = "Madrid", .zip = "28013-0000",
                                .businessPhone = "+34 91 555 0100", .homePhone = "+34 600 555 0102",
                                .title = "Directora"}),
                 {"TEL;TYPE=CELL;X-QCF-FIELD=HOME-PHONE:+34 600 555 0102", "TEL;TYPE=WORK:+34 91 555 0109",
                  "EMAIL;TYPE=INTERNET;TYPE=PREF;TYPE=WORK:ana@example.es", "BDAY:1980-04-12",
                  "ADR;TYPE=WORK;X-QCF-FIELD=ADR:;;;;;;Spain"},
                 "P\u00e9rez, Ana"},
        // The older header: Given and Family Name, Organization 1; the home address is the only one.
        PeerFile{"google_old.csv", "Google Contacts CSV (older header)",
                 fromElsewhere({.lastName = "Lee", .firstName = "Sam", .company = "Lee & Co", .address = "7 Oak Road",
                                .city = "Portland", .state = "OR", .zip = "97201-0000",
                                .homePhone = "(555) 010-0200", .fax = "555-010-0299", .title = "Owner"}),
                 {"ADR;TYPE=HOME;X-QCF-FIELD=ADR:;;;;;;United States",
                  "EMAIL;TYPE=INTERNET;TYPE=PREF;TYPE=HOME:sam@example.com"},
                 "lee, Sam"},
        // Work and home addresses apart; the birthday in three columns.
        PeerFile{"thunderbird.csv", "Thunderbird CSV",
                 fromElsewhere({.lastName = "Fenwick", .firstName = "Olivia", .company = "Fenwick Supply, Purchasing",
                                .address = "1 Main St, Suite 2", .city = "Springfield", .state = "IL",
                                .zip = "62701-0000", .businessPhone = "555-0150", .homePhone = "555-0151",
                                .remarks = "Likes e-mail", .title = "Buyer"}),
                 {"ADR;TYPE=HOME:;;9 Birch Lane;Springfield;IL;62704;USA", "TEL;TYPE=CELL:555-0152",
                  "BDAY:1980-04-12", "EMAIL;TYPE=INTERNET;TYPE=PREF:olivia@example.com"},
                 "Fenwick, Olivia"},
        PeerFile{"excel_semicolon.csv", "CSV, semicolon-separated, UTF-8 with a byte order mark",
                 fromElsewhere({.lastName = "Wei\xE1", .firstName = "Anna", .company = "M\x81ller GmbH",
                                .city = "Berlin", .zip = "10115-0000", .businessPhone = "+49 30 555 0100"}),
                 {},
                 "Wei\u00df, Anna"},
        // Grouped properties with their labels; the preferred mobile fills the home number.
        PeerFile{"apple.vcf", "vCard 3.0 from Apple Contacts",
                 fromElsewhere({.lastName = "Ishikawa", .firstName = "Naomi", .company = "Kobe Trading",
                                .address = "1-2-3 Sannomiya", .city = "Kobe", .state = "HYOGO", .zip = "650-0021",
                                .businessPhone = "+81 78 555 0100", .homePhone = "+81 90 5555 0101",
                                .title = "Buyer"}),
                 {"item1.EMAIL;TYPE=INTERNET;TYPE=pref:naomi@example.jp", "item1.X-ABLABEL:_$!<Other>!$_",
                  "TEL;TYPE=CELL;TYPE=VOICE;TYPE=pref;X-QCF-FIELD=HOME-PHONE:+81 90 5555 0101",
                  "ADR;TYPE=WORK;TYPE=pref;X-QCF-FIELD=ADR:;;;;;;Japan", "BDAY;VALUE=date:1975-03-21"},
                 "Ishikawa, Naomi"},
        // 2.1, quoted-printable UTF-8: letters code page 437 lacks take their close forms, and the
        // report names the card as the file writes it; the mobile fills the free business number.
        PeerFile{"android.vcf", "vCard 2.1 from Android",
                 fromElsewhere({.lastName = "Luczak", .firstName = "Zofia", .company = "Wisla S.A.",
                                .address = "ul. Piekna 5", .city = "Warszawa", .zip = "00-510",
                                .businessPhone = "+48 600 555 010", .homePhone = "+48 22 555 0101"}),
                 {"TEL;TYPE=CELL;X-QCF-FIELD=BUSINESS-PHONE:+48 600 555 010", "EMAIL;TYPE=HOME:zofia@example.pl",
                  "BDAY:1985-07-30", "URL:https://zofia.example", "ADR;TYPE=HOME;X-QCF-FIELD=ADR:;;;;;;Polska"},
                 "\u0141uczak, Zofia"},
        // 2.1 in Windows-1252 without a CHARSET; the work address preferred; a work fax.
        PeerFile{"outlook.vcf", "vCard 2.1 from Outlook",
                 fromElsewhere({.lastName = "Gr\x81n", .firstName = "Stefan", .company = "Gr\x81n & Partner, Vertrieb",
                                .address = "Friedrichstra\xE1" "e 10", .city = "Berlin", .zip = "10117-0000",
                                .businessPhone = "+49 30 555 0100", .homePhone = "+49 171 555 0102",
                                .fax = "+49 30 555 0109", .title = "Gesch\x84" "ftsf\x81hrer"}),
                 {"EMAIL;TYPE=PREF;TYPE=INTERNET:stefan@example.de",
                  "LABEL;TYPE=WORK;TYPE=PREF:Friedrichstra\u00dfe 10\\n10117 Berlin"},
                 "Gr\u00fcn, Stefan"},
        // 3.0 with only a home address, which is then the card's.
        PeerFile{"google.vcf", "vCard 3.0 from Google Contacts",
                 fromElsewhere({.lastName = "Gutierrez", .firstName = "Ramon", .company = "Gutierrez Importaciones",
                                .address = "Av. Reforma 100", .city = "Ciudad de M\x82xico", .state = "CDMX",
                                .zip = "06600-0000", .businessPhone = "+52 55 5555 0100",
                                .homePhone = "+52 55 5555 0101", .title = "Director"}),
                 {"EMAIL;TYPE=INTERNET;TYPE=WORK:ramon@example.mx", "ADR;TYPE=HOME;X-QCF-FIELD=ADR:;;;;;;M\u00e9xico"},
                 "Gutierrez, Ramon"},
        // 4.0: the UID it came with is kept.
        PeerFile{"thunderbird.vcf", "vCard 4.0 from Thunderbird",
                 fromElsewhere({.lastName = "Delacroix", .firstName = "Martin", .company = "Delacroix SARL",
                                .address = "12 rue de la Paix", .city = "Paris", .zip = "75002-0000",
                                .businessPhone = "+33 1 55 55 01 00", .homePhone = "+33 6 55 55 01 02",
                                .remarks = "Rencontr\x82 au salon.", .title = "G\x82rant"}),
                 {"UID:8b1f3c2e-5d4a-4e6f-9a7b-1c2d3e4f5a6b", "EMAIL;PREF=1:martin@example.fr",
                  "BDAY;VALUE=DATE:19700115"},
                 "Delacroix, Martin"}),
    [](const testing::TestParamInfo<PeerFile>& param) {
        std::string name;
        for (char c : std::string(param.param.file)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Excel's "Unicode Text": UTF-16 with tabs between the values.
TEST(PeerFiles, Utf16WithTabsIsReadAsExcelSavesIt) {
    const std::u16string text = u"Last Name\tFirst Name\tCompany\r\nNagy\tZs\u00f3fia\tB\u0151s\u00e9g Kft.\r\n";
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    Read out;
    CardStream stream(std::nullopt, kImportDate, [&](ReadCard&& card) { out.cards.push_back(std::move(card)); },
                      [](std::string&&) {});
    stream.feed(bytes);
    stream.finish();
    EXPECT_EQ(stream.kind(), "CSV, tab-separated, UTF-16");
    ASSERT_EQ(out.cards.size(), 1u);
    ASSERT_TRUE(out.cards[0].card);
    EXPECT_EQ(out.cards[0].card->record.firstName, "Zs\xA2" "fia");
    EXPECT_EQ(out.cards[0].card->record.company, "B\x94s\x82g Kft.");  // o with double acute: o umlaut
    EXPECT_EQ(out.cards[0].changes.closeLetters, 1);
}

// A header that names no card field is refused, as before, whatever program it seems to be from.
TEST(PeerFiles, AHeaderWithoutACardFieldIsStillRefused) {
    EXPECT_THROW(readCards("Gender,Priority,Sensitivity\r\nMale,Normal,Normal\r\n", std::nullopt, kImportDate),
                 ExchangeError);
    EXPECT_THROW(readCards("Gender;Priority\r\nMale;Normal\r\n", std::nullopt, kImportDate), ExchangeError);
}

std::map<std::string, std::string> filesIn(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        files[entry.path().filename().string()] = test::readBytes(entry.path());
    }
    return files;
}

void copySample(const std::filesystem::path& to) {
    for (const auto& entry : std::filesystem::directory_iterator(test::sampleDir())) {
        std::filesystem::copy_file(entry.path(), to / entry.path().filename());
    }
}

ImportResult importText(const std::filesystem::path& dir, const std::string& text, bool alwaysAdd = false) {
    const ReadFile read = readCards(text, std::nullopt, kImportDate);
    ImportResult result;
    CardAdder adder(dir, alwaysAdd);
    for (const ReadCard& card : read.cards) {
        const AddOutcome outcome = adder.add(card);
        result.added += outcome.number > 0 && !outcome.updated && !outcome.unchanged;
        result.updated += outcome.updated;
        result.unchanged += outcome.unchanged;
        result.refused += outcome.number == 0;
        result.outcomes.push_back(outcome);
    }
    return result;
}

// A phone's card goes in and comes out again with its e-mail, mobile, birthday, web site and
// country, in vCard and in our CSV.
TEST(Companion, APhonesCardComesOutWithWhatTheCardHasNoFieldFor) {
    for (const Format format : {Format::VCard, Format::Csv}) {
        test::TempDir dir;
        test::writeBytes(dir / kIndexFileName, "");
        ASSERT_EQ(importText(dir.path(), test::readBytes(test::exchangeFixture("peers/android.vcf"))).added, 1);
        EXPECT_TRUE(std::filesystem::exists(dir / "QCFX1.DAT"));
        const std::string out = exportCards(dir.path(), format);
        for (const std::string_view piece :
             {std::string_view("zofia@example.pl"), std::string_view("+48 600 555 010"),
              std::string_view("1985-07-30"), std::string_view("https://zofia.example"), std::string_view("Polska")}) {
            EXPECT_NE(out.find(piece), std::string::npos) << piece << " not in\n" << out;
        }
        if (format == Format::VCard) {
            // The mobile keeps its type though it holds the business number.
            EXPECT_NE(out.find("TEL;TYPE=CELL;X-QCF-FIELD=BUSINESS-PHONE:+48 600 555 010"), std::string::npos);
            EXPECT_NE(out.find("ADR;TYPE=HOME;X-QCF-FIELD=ADR:;;ul. Piekna 5;Warszawa;;00-510;Polska"), std::string::npos);
            EXPECT_EQ(out.find("TYPE=work:+48 600"), std::string::npos);
        }
    }
}

// A photo is kept up to the value limit, its base64 without the blanks 2.1 folds it with; a
// larger one is left out and counted, and the card still goes in.
TEST(Companion, APhotoUpToTheValueLimitIsKept) {
    const std::string small(600, 'A');
    const std::string large(ContactRecord::kLongestValue + 1, 'B');
    const ReadFile read = readCards("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Small;Sue\r\nPHOTO;JPEG;ENCODING=BASE64:\r\n " +
                                        small.substr(0, 300) + "\r\n " + small.substr(300) + "\r\n\r\nEND:VCARD\r\n" +
                                        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Large;Lou\r\nPHOTO;ENCODING=b;TYPE=JPEG:" + large +
                                        "\r\nEND:VCARD\r\n",
                                    std::nullopt, kImportDate);
    ASSERT_EQ(read.cards.size(), 2u);
    ASSERT_TRUE(read.cards[0].card && read.cards[1].card);
    EXPECT_EQ(read.cards[0].card->extras, std::vector<std::string>{"PHOTO;TYPE=JPEG;ENCODING=b:" + small});
    EXPECT_EQ(read.cards[0].changes.extrasLeftOut, 0);
    EXPECT_TRUE(read.cards[1].card->extras.empty());
    EXPECT_EQ(read.cards[1].changes.extrasLeftOut, 1);
}

// The companion file never takes a name the full-screen program reads, and export refuses it
// as a target like the card file's other files.
TEST(Companion, ItsNameIsNoneOfTheNamesTheProgramReads) {
    EXPECT_EQ(companionFileName("12"), "QCFX12.DAT");
    EXPECT_FALSE(isPlainRecordNumber("X12"));
    EXPECT_NE(companionFileName("12"), cardFileName("12"));
    test::TempDir dir;
    test::writeBytes(dir / kIndexFileName, "");
    EXPECT_TRUE(isCardFileOwnFile(dir.path(), dir / "QCFX3.DAT"));
    EXPECT_FALSE(isCardFileOwnFile(dir.path(), dir / "QCFXY.DAT"));
    // A companion file's save killed before its rename leaves a temporary the program's start
    // removes, as it removes a card file's.
    test::writeBytes(dir / ".QCFX3.DAT.a1b2c3", "UID:urn:uuid:half");
    EXPECT_EQ(removeStaleTemporaries(dir.path()), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / ".QCFX3.DAT.a1b2c3"));
}

// A card that has neither extras nor a UID has no companion file; export gives every card a
// UID once, and the same one at every later export.
TEST(Uid, GivenOnceAtTheFirstExportAndKept) {
    test::TempDir dir;
    test::writeBytes(dir / kIndexFileName, "");
    ASSERT_EQ(importText(dir.path(), "Last Name,Company\r\nAlpha,A\r\nBeta,B\r\n").added, 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "QCFX1.DAT"));
    const std::string card1 = test::readBytes(dir / "QCF1.DAT");
    const std::string first = exportCards(dir.path(), Format::VCard);
    const std::vector<std::string> companion = readCompanion(dir.path(), "1");
    ASSERT_EQ(companion.size(), 1u);
    const std::string uid = uidOf(companion);
    EXPECT_TRUE(uid.starts_with("urn:uuid:")) << uid;
    EXPECT_EQ(uid.size(), 9u + 36u);
    EXPECT_NE(uid, uidOf(readCompanion(dir.path(), "2")));
    EXPECT_NE(first.find("UID:" + uid + "\r\n"), std::string::npos);
    EXPECT_NE(first.find("PRODID:"), std::string::npos);
    EXPECT_NE(first.find("\r\nREV:20"), std::string::npos);
    EXPECT_EQ(exportCards(dir.path(), Format::VCard), first);  // nothing changed, nothing differs
    EXPECT_EQ(test::readBytes(dir / "QCF1.DAT"), card1);      // the card's other files untouched
}

// Our own export imported into the same card file changes nothing and says so; a changed copy
// updates those cards alone, through the edit's checks; --add adds them all again.
TEST(Reimport, OwnExportChangesNothingAndAChangedCopyUpdatesThoseCardsAlone) {
    test::TempDir dir;
    copySample(dir.path());
    const std::string text = exportCards(dir.path(), Format::VCard);
    const auto before = filesIn(dir.path());
    const ImportResult same = importText(dir.path(), text);
    EXPECT_EQ(same.unchanged, 5);
    EXPECT_EQ(same.added + same.updated + same.refused, 0);
    EXPECT_EQ(filesIn(dir.path()), before);

    // Card 2's last name, card 5's fax taken out, and a log entry for card 1 after its own.
    std::string changed = text;
    const std::size_t fax5 = changed.find("TEL;TYPE=fax:", changed.find("N:Ishikawa"));
    ASSERT_NE(fax5, std::string::npos);
    changed.erase(fax5, changed.find("\r\n", fax5) + 2 - fax5);
    const std::size_t card2 = changed.find("N:Delacroix;Martin");
    ASSERT_NE(card2, std::string::npos);
    changed.replace(card2, 11, "N:Delacroix-Roy");
    const std::size_t end1 = changed.find("UID:");
    changed.insert(end1, "X-QCF-LOG:12/01/26 - 09:00: Called again.\\nNo answer.\r\n");
    const ImportResult result = importText(dir.path(), changed);
    EXPECT_EQ(result.updated, 3);
    EXPECT_EQ(result.unchanged, 2);
    EXPECT_EQ(result.added, 0);
    const auto after = filesIn(dir.path());
    for (const auto& [name, bytes] : before) {
        if (name == "QCF.DAT" || name == "QCF2.DAT" || name == "QCF5.DAT" || name == "QCFRL1.DAT") continue;
        EXPECT_EQ(after.at(name), bytes) << name;
    }
    const RecordIndex index = loadIndex(dir.path());
    EXPECT_EQ(index.rows[1].lastName, "Delacroix-Roy");
    EXPECT_EQ(readCardFile(dir.path(), "2").lastName, "Delacroix-Roy");
    // A number our own export lacks was taken out; the card's other fields stay.
    ContactRecord card5 = readCardFile(test::sampleDir(), "5");
    ASSERT_FALSE(card5.fax.empty());
    card5.fax.clear();
    EXPECT_EQ(readCardFile(dir.path(), "5"), card5);
    EXPECT_EQ(readCardFile(dir.path(), "2").originalRecordDate, readCardFile(test::sampleDir(), "2").originalRecordDate);
    const std::string log1 = test::readBytes(dir / "QCFRL1.DAT");
    EXPECT_TRUE(log1.starts_with(before.at("QCFRL1.DAT")));
    EXPECT_TRUE(log1.ends_with("\"12/01/26 - 09:00: Called again.\",\"No answer.\"\r\n")) << log1;

    // Added again, the cards do not share their UIDs with the first ones: the next export gives
    // them their own.
    EXPECT_EQ(importText(dir.path(), text, true).added, 5);
    EXPECT_EQ(loadIndex(dir.path()).count(), 10);
    EXPECT_TRUE(uidOf(readCompanion(dir.path(), "6")).empty());
    exportCards(dir.path(), Format::VCard);
    std::set<std::string> uids;
    for (int n = 1; n <= 10; ++n) uids.insert(uidOf(readCompanion(dir.path(), std::to_string(n))));
    EXPECT_EQ(uids.size(), 10u);
}

// A card of placeholders, as the edit form saves an empty card, exports none of them, and the
// round trip gives the same files byte for byte, companion file included.
TEST(Placeholders, NoneIsExportedAndTheRoundTripStaysByteForByte) {
    for (const Format format : {Format::VCard, Format::Csv}) {
        test::TempDir from;
        test::writeBytes(from / kIndexFileName, "");
        ContactRecord card{.lastName = "Empty", .firstName = "Emma", .address = "No address on file.",
                           .zip = "00000-0000", .businessPhone = "000-000-0000", .homePhone = "000-000-0000",
                           .fax = "000-000-0000", .lastContactDate = "000000", .flag = "N", .flagDate = "000000",
                           .originalRecordDate = "010126", .remarks = "None."};
        RecordIndex index = loadIndex(from.path());
        appendIndexRow(from.path(), index, card);
        // And a card from a phone, with a companion file of every kind of line.
        ASSERT_EQ(importText(from.path(), test::readBytes(test::exchangeFixture("peers/outlook.csv"))).added, 1);
        const std::string text = exportCards(from.path(), format);
        for (const std::string_view placeholder : {"No address on file.", "000-000-0000", "None.", "00000-0000"}) {
            EXPECT_EQ(text.find(placeholder), std::string::npos) << placeholder << " in\n" << text;
        }
        EXPECT_EQ(text.find(":000000"), std::string::npos);
        test::TempDir to;
        test::writeBytes(to / kIndexFileName, "");
        EXPECT_EQ(importText(to.path(), text).added, 2);
        EXPECT_EQ(filesIn(to.path()), filesIn(from.path())) << (format == Format::VCard ? "vCard" : "CSV");
    }
}

// Outlook and Google importers find the title under "Job Title" and "Organization Title"; what
// we write for them comes back through our own reading of their layouts.
TEST(ExportFor, OutlookAndGoogleLayoutsComeBack) {
    test::TempDir dir;
    test::writeBytes(dir / kIndexFileName, "");
    ASSERT_EQ(importText(dir.path(), test::readBytes(test::exchangeFixture("peers/outlook.csv"))).added, 1);
    const std::vector<CardData> cards = readAllCards(dir.path());
    const std::string outlook = writeCsvFor(cards, CsvDialect::Outlook);
    EXPECT_TRUE(outlook.starts_with("\"Title\",\"First Name\",\"Middle Name\",\"Last Name\",\"Suffix\",\"Company\""));
    EXPECT_NE(outlook.find("\"Job Title\""), std::string::npos);
    EXPECT_NE(outlook.find("\"Dr.\",\"J\u00fcrgen\",\"\",\"M\u00fcller\",\"Jr.\""), std::string::npos) << outlook;
    const std::string google = writeCsvFor(cards, CsvDialect::Google);
    EXPECT_TRUE(google.starts_with("\"First Name\",\"Middle Name\",\"Last Name\",\"Name Prefix\""));
    for (const auto& layout : {std::pair{outlook, "Outlook CSV"}, std::pair{google, "Google Contacts CSV"}}) {
        const std::string& text = layout.first;
        const std::string kind = layout.second;
        CardStream stream(std::nullopt, kImportDate, [&](ReadCard&& card) {
            ASSERT_TRUE(card.card);
            const ContactRecord& r = card.card->record;
            const ContactRecord& o = cards[0].record;
            EXPECT_EQ(r.lastName, o.lastName);
            EXPECT_EQ(r.company, o.company);
            EXPECT_EQ(r.title, o.title);
            EXPECT_EQ(r.address, o.address);
            EXPECT_EQ(r.zip, o.zip);
            EXPECT_EQ(r.businessPhone, o.businessPhone);
            EXPECT_EQ(r.homePhone, o.homePhone);
            EXPECT_EQ(r.fax, o.fax);
            EXPECT_TRUE(hasLine(card.card->extras, "EMAIL;TYPE=INTERNET:juergen.mueller@example.de") ||
                        hasLine(card.card->extras, "EMAIL;TYPE=INTERNET;TYPE=WORK:juergen.mueller@example.de"))
                << kind << testing::PrintToString(card.card->extras);
        }, [](std::string&&) {});
        stream.feed(text);
        stream.finish();
        EXPECT_EQ(stream.kind(), kind);
    }
}

}  // namespace
}  // namespace qcf::exchange
