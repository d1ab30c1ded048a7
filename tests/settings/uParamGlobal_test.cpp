/*
 * Tests the global parameters object against a registry file in a private home: loading every row
 * of the GlobalParamValues table, saving, round trips, byte-exact golden files, password
 * protection and the link to the main window. The helpers at the top restate each row's load rule
 * on their own (loaded, readsAs, whenMissing), so the expected values do not come from the code
 * under test. fieldOf and setField reach a row's member of TailRegParamRec through std::visit on
 * the row's form. loadCases and samplesFor generate the inputs per row, the GlobalParams fixture
 * swaps HOME and XDG_CONFIG_HOME, and FakeWindow records every setter call so that tests can
 * compare call sequences.
 */
#include "settings/uParamGlobal.h"

#include "platform/ProtectedData.h"
#include "platform/Registry.h"
#include "settings/uParamFiles.h"
#include "settings/uParamGlobalValues.h"
#include "support/TestSupport.h"
#include "util/VantuLog.h"
#include "util/VantuScrambler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <sys/stat.h>

namespace wexlo {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// --- The rows of the table as the tests see them -------------------------------------------

// What a row's field holds.
using FieldValue = std::variant<bool, int32_t, QString>;

// Turns a field value into text for EXPECT_EQ, so failures print readably. Texts are quoted, so
// the text "100" and the number 100, or an empty text and 0, never compare equal.
std::string show(const FieldValue& v) {
    if (const bool* b = std::get_if<bool>(&v))
        return *b ? "on" : "off";
    if (const int32_t* n = std::get_if<int32_t>(&v))
        return std::to_string(*n);
    return '"' + std::get<QString>(v).toStdString() + '"';
}

// std::visit picks the row's form; form.field.in(rec) yields a reference to the member of rec.
// Building FieldValue from it chooses the alternative by the member's type: bool, int32_t or
// QString.
FieldValue fieldOf(const TGlobalParamValue& row, const TailRegParamRec& rec) {
    return std::visit([&](const auto& form) { return FieldValue(form.field.in(rec)); }, row.form);
}

// std::get with the field's own type throws std::bad_variant_access when the value is of another
// alternative, so a sample of the wrong type for a row fails loudly instead of converting.
void setField(const TGlobalParamValue& row, TailRegParamRec& rec, const FieldValue& v) {
    std::visit(
        [&](const auto& form) {
            auto& field = form.field.in(rec);
            field = std::get<std::decay_t<decltype(field)>>(v);
        },
        row.form);
}

// What the load makes of a value stored for the row: the row's rule.
bool loaded(const TSwitchValue& row, bool stored) {
    // A row marked onAtEveryLoad reads as on whatever was stored.
    return row.onAtEveryLoad || stored;
}
// In bounds, the stored number is kept. Out of bounds, it becomes the default or is clamped, by
// the row's rule. For example, with bounds 1..7 and a default of 4, a stored 8 becomes 4 under
// Default and 7 under clamping.
int32_t loaded(const TNumberValue& row, int32_t stored) {
    if (stored >= row.lowest && stored <= row.highest)
        return stored;
    if (row.outOfBounds == TOutOfBounds::Default)
        return row.byDefault;
    return std::clamp(stored, row.lowest, row.highest);
}
// For an emptyIsDefault row, an empty stored text reads as the row's default; any other text,
// blanks included, is kept.
QString loaded(const TTextValue& row, const QString& stored) {
    return row.emptyIsDefault && stored.isEmpty() ? row.byDefault.toString() : stored;
}
// No rule applies to the password text here: turning it back from its stored form is done by the
// load, and loadCases computes those cases itself.
QString loaded(const TPasswordValue&, const QString& stored) {
    return stored;
}

// What the load makes of a value stored for the row, by the row's rule.
FieldValue readsAs(const TGlobalParamValue& row, const FieldValue& stored) {
    // The field's type is taken from what form.field.in would return for a rec (declval appears
    // only in an unevaluated context). std::get then takes the matching alternative of the stored
    // value.
    return std::visit(
        [&](const auto& form) -> FieldValue {
            using Field = std::decay_t<decltype(form.field.in(std::declval<TailRegParamRec&>()))>;
            return loaded(form, std::get<Field>(stored));
        },
        row.form);
}

// What the row reads as when its value is missing (the password has no default: empty).
FieldValue whenMissing(const TGlobalParamValue& row) {
    // The default is passed through the row's rule like any stored value, so an onAtEveryLoad
    // switch reads as on even when its value is missing.
    return readsAs(row, std::visit(
                            [](const auto& form) -> FieldValue {
                                using Form = std::decay_t<decltype(form)>;
                                if constexpr (std::is_same_v<Form, TPasswordValue>)
                                    return QString();
                                else if constexpr (std::is_same_v<Form, TTextValue>)
                                    return form.byDefault.toString();
                                else
                                    return form.byDefault;
                            },
                            row.form));
}

// No escaping is done here; textLine escapes the text before quoting it.
QByteArray quoted(const QString& name) {
    return '"' + name.toUtf8() + '"';
}
// The cast to uint32_t stores negative numbers in two's complement, padded to eight hex digits: -1
// gives dword:ffffffff, 10 gives dword:0000000a.
QByteArray dwordLine(const char* name, int32_t v) {
    return quoted(QLatin1String(name)) +
           "=dword:" + QByteArray::number(uint32_t(v), 16).rightJustified(8, '0');
}
// Backslashes are doubled before quotes are escaped. In the other order, the backslash put in
// front of each quote would be doubled too. Example: a"b\c is written as "a\"b\\c".
QByteArray textLine(const char* name, const QString& v) {
    QString escaped = v;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return quoted(QLatin1String(name)) + '=' + quoted(escaped);
}
// A binary value, which is of the wrong type for every row, so the load treats it as missing.
QByteArray binaryLine(const char* name) {
    return quoted(QLatin1String(name)) + "=hex:01,00,00,00";
}

// A registry line stored for a row (empty: the value is missing) and what it reads as.
struct LoadCase {
    QByteArray line;
    FieldValue expected;
};

// kMin and kMax are offered to every number row, to check the bounding at the extremes of int32_t.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Numbers worth storing for a row: its bounds and just past them, the extremes, 0 and -1.
std::vector<int32_t> numbersFor(const TNumberValue& row) {
    std::vector<int32_t> numbers = {row.lowest, row.highest, kMin, kMax, 0, -1, row.byDefault};
    if (row.lowest > kMin)
        numbers.push_back(row.lowest - 1);
    if (row.highest < kMax)
        numbers.push_back(row.highest + 1);
    return numbers;
}

// A text with a quote, backslashes, blanks and non-ASCII letters, so escaping and UTF-8 are both
// exercised.
const QString kSampleText = QStringLiteral("DejaVu Sans \"Mono\" \\ C:\\x été");

// The first case has an empty line, which writeKey turns into a key without the value, that is,
// the missing case.
std::vector<LoadCase> loadCases(const TGlobalParamValue& row) {
    const char* name = row.name;
    std::vector<LoadCase> cases = {{QByteArray(), whenMissing(row)}};
    std::visit(
        [&](const auto& form) {
            using Form = std::decay_t<decltype(form)>;
            if constexpr (std::is_same_v<Form, TSwitchValue>) {
                // Any non-zero dword, -1 included, is stored as on.
                for (const int32_t stored : {0, 1, 2, -1})
                    cases.push_back({dwordLine(name, stored), loaded(form, stored != 0)});
                // Of the wrong type: missing.
                for (const char* text : {"0", "1"})
                    cases.push_back({textLine(name, QLatin1String(text)), whenMissing(row)});
                cases.push_back({binaryLine(name), whenMissing(row)});
            } else if constexpr (std::is_same_v<Form, TNumberValue>) {
                for (const int32_t stored : numbersFor(form))
                    cases.push_back({dwordLine(name, stored), loaded(form, stored)});
                // A number row stored as the text "100" is not parsed but read as missing.
                cases.push_back({textLine(name, QStringLiteral("100")), whenMissing(row)});
                cases.push_back({binaryLine(name), whenMissing(row)});
            } else if constexpr (std::is_same_v<Form, TPasswordValue>) {
                // A text not in the protected form is the older scrambled form.
                cases.push_back({textLine(name, QString()), QString()});
                // kSampleText is not in the protected form, so the load reads it as the older
                // scrambled form. The expected value is whatever UnscramblePassword makes of it.
                cases.push_back({textLine(name, kSampleText), UnscramblePassword(kSampleText)});
                cases.push_back({dwordLine(name, 1), whenMissing(row)});
                cases.push_back({binaryLine(name), whenMissing(row)});
            } else {
                // Text rows are tried with an empty text (their default when emptyIsDefault) and
                // with the sample text.
                for (const QString& stored : {QString(), kSampleText})
                    cases.push_back({textLine(name, stored), loaded(form, stored)});
                cases.push_back({dwordLine(name, 1), whenMissing(row)});
                cases.push_back({binaryLine(name), whenMissing(row)});
            }
        },
        row.form);
    return cases;
}

// Values to set into a row's field before a save, a few for each row.
std::vector<FieldValue> samplesFor(const TGlobalParamValue& row) {
    // The first switch sample is the opposite of the default, so round 0 saves a value a missing
    // entry could not produce. Number samples include out-of-bounds values, so a round trip also
    // checks the bounding after a save.
    return std::visit(
        [](const auto& form) -> std::vector<FieldValue> {
            using Form = std::decay_t<decltype(form)>;
            if constexpr (std::is_same_v<Form, TSwitchValue>) {
                return {!form.byDefault, form.byDefault};
            } else if constexpr (std::is_same_v<Form, TNumberValue>) {
                std::vector<FieldValue> samples;
                for (const int32_t n : numbersFor(form))
                    samples.push_back(n);
                return samples;
            } else if constexpr (std::is_same_v<Form, TPasswordValue>) {
                return {QStringLiteral("Pa55 w0rd! \"é\" \\"), QString()};
            } else {
                return {kSampleText, QStringLiteral("smtp.example.org"), QString()};
            }
        },
        row.form);
}

// The main window as the parameters see it: what it holds and every change asked of it.
class FakeWindow : public TailMainWindowLink {
public:
    // The window's starting state (tray off, opacity 255, no alpha blending) lets the logged calls
    // show which loaded values differ from it.
    bool tray = false;
    bool alpha = false;
    int32_t alphaValue = 255;
    // Each setter appends one entry such as "tray 1" or "opacity 200"; log() joins them with "|".
    QStringList calls;
    std::string log() const { return calls.join(u'|').toStdString(); }

    // The getters report the current state, so the parameters can skip a setter when the window
    // already holds the value.
    bool TrayIconEnabled() const override { return tray; }
    void SetTrayIconEnabled(bool enabled) override {
        tray = enabled;
        calls << QStringLiteral("tray %1").arg(enabled);
    }
    bool AlphaBlend() const override { return alpha; }
    void SetAlphaBlend(bool on) override {
        alpha = on;
        calls << QStringLiteral("alpha %1").arg(on);
    }
    int32_t AlphaBlendValue() const override { return alphaValue; }
    void SetAlphaBlendValue(int32_t value) override {
        alphaValue = value;
        calls << QStringLiteral("opacity %1").arg(value);
    }
};

// A private HOME and XDG_CONFIG_HOME, so that the parameters use their default files in it,
// and the trace log beside a private "executable".
class GlobalParams : public ::testing::Test {
protected:
    // HOME and XDG_CONFIG_HOME both point into home_, so the registry file, the key file and the
    // per-user folder all stay inside it.
    void SetUp() override {
        oldHome_ = qgetenv("HOME");
        oldXdg_ = qgetenv("XDG_CONFIG_HOME");
        hadXdg_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home_.path() + "/.config").toUtf8());
        QDir().mkpath(home_.file("bin"));
        SetExecutableDirForTesting(home_.file("bin"));
    }
    // Tests point TailLog at a TXLog living in their own body, so it is cleared here before that
    // object is gone. DebugMode is reset with it.
    void TearDown() override {
        DebugMode = false;
        TailLog = nullptr;
        SetExecutableDirForTesting(QString());
        qputenv("HOME", oldHome_);
        if (hadXdg_)
            qputenv("XDG_CONFIG_HOME", oldXdg_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    // The registry file the parameters use, under the private XDG_CONFIG_HOME.
    QString registryPath() const { return home_.file(".config/wexlo/registry.reg"); }

    // Writes the global key with the given value lines.
    void writeKey(const QByteArray& lines) {
        // Replaces the whole file with a header and the global key holding only the given lines,
        // so every other row reads as missing.
        writeFile(registryPath(), "Windows Registry Editor Version 5.00\n\n"
                                  "[HKEY_CURRENT_USER\\Software\\Korvane\\KRVTail\\global]\n" +
                                      lines);
    }

    // nullopt when the global key cannot be opened; otherwise whatever ReadString returns for the
    // name.
    std::optional<QString> storedText(const QString& name) {
        TRegistry reg(RegRootKey::CurrentUser, registryPath());
        if (!reg.OpenKeyReadOnly(QString::fromUtf16(kGlobalParamKey)))
            return std::nullopt;
        return reg.ReadString(name);
    }

    // Every file under the private home whose bytes hold the text (as UTF-8 or UTF-16).
    QStringList filesHolding(const QString& text) const {
        QStringList found;
        const QByteArray utf8 = text.toUtf8();
        // The raw UTF-16 units in host byte order, two bytes per unit, to catch a text written as
        // UTF-16.
        const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        // Hidden is needed to reach the ".config" folder and the key file inside it; System adds
        // files that are not regular.
        QDirIterator it(home_.path(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QByteArray bytes = readFile(path);
            if (bytes.contains(utf8) || bytes.contains(utf16))
                found << path;
        }
        return found;
    }

    // The registry file as saved, its protected password (which differs at every save) put as
    // "<protected>" once it is checked to be the protected form.
    QByteArray savedRegistry() {
        // The protected password is verified before it is masked, so the golden comparison does
        // not lose that check.
        QList<QByteArray> lines = readFile(registryPath()).split('\n');
        for (QByteArray& line : lines) {
            const QByteArray head = "\"smtppassword\"=\"";
            if (!line.startsWith(head))
                continue;
            // mid drops the name and the opening quote, chopped(1) drops the closing quote.
            const QString value = QString::fromUtf8(line.mid(head.size()).chopped(1));
            EXPECT_TRUE(value.isEmpty() || ProtectedData::isProtectedForm(value)) << line.data();
            if (!value.isEmpty())
                line = head + "<protected>\"";
        }
        return lines.join('\n');
    }

    // Compares the saved registry file with the golden file of that name in the registry
    // fixtures; WEXLO_GOLDEN_WRITE=1 writes the golden file instead (check it by hand).
    void expectSavedAsGolden(const QString& golden) {
        // Golden files live in the "registry" folder of the test fixtures.
        const QString path = test::fixturePath(QStringLiteral("registry/") + golden);
        const QByteArray saved = savedRegistry();
        // When WEXLO_GOLDEN_WRITE is 1, the saved bytes become the golden file and no comparison
        // is made.
        if (qEnvironmentVariableIntValue("WEXLO_GOLDEN_WRITE") == 1) {
            writeFile(path, saved);
            return;
        }
        const QByteArray expected = readFile(path);
        // An empty golden file means it is missing, and the test stops before comparing against
        // nothing.
        ASSERT_FALSE(expected.isEmpty()) << "no " << path.toStdString();
        EXPECT_EQ(saved.toStdString(), expected.toStdString())
            << "differs from " << path.toStdString();
    }

    // The private home; its temporary folder goes away with the fixture.
    TempDir home_;

private:
    // Saved in SetUp; TearDown writes it back.
    QByteArray oldHome_;
    QByteArray oldXdg_;
    bool hadXdg_ = false;
};

TEST_F(GlobalParams, WithNoKeyEveryValueTakesItsDefault) {
    // Both a missing file and a file with only another key must give every default.
    for (const bool withFile : {false, true}) {
        SCOPED_TRACE(withFile ? "a registry file without the key" : "no registry file");
        if (withFile)
            writeFile(registryPath(),
                      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\x]\n");
        TTailRegParam p;
        FakeWindow window;
        // The window starts with tray off, opacity 255 and alpha blending off. The expected log
        // "tray 1|opacity 200" therefore says that the defaults turn the tray on, set opacity 200
        // and leave alpha blending off.
        p.SetMainWindow(&window);
        // A load that finds no key still reports success.
        EXPECT_TRUE(p.LoadFromRegistry());
        for (const TGlobalParamValue& row : GlobalParamValues())
            EXPECT_EQ(show(fieldOf(row, p.rec)), show(whenMissing(row))) << row.name;
        EXPECT_FALSE(p.StoredPasswordUnreadable());
        // FPathComboSize is never loaded, so it stays 0.
        EXPECT_EQ(p.rec.FPathComboSize, 0);
        // The window followed the setters: only what differed was changed.
        EXPECT_EQ(window.log(), "tray 1|opacity 200");
    }
}

// Every row on its own: missing, stored with each value worth trying, of the wrong type.
TEST_F(GlobalParams, EveryValueLoadsByItsRow) {
    // Each case gives a key holding only that row's line, so no other row can mask the result.
    for (const TGlobalParamValue& row : GlobalParamValues()) {
        for (const LoadCase& c : loadCases(row)) {
            SCOPED_TRACE(c.line.isEmpty() ? std::string(row.name) + " missing"
                                          : c.line.toStdString());
            writeKey(c.line + "\n");
            TTailRegParam p;
            // A new object for each case, so nothing carries over from the previous load.
            p.LoadFromRegistry();
            EXPECT_EQ(show(fieldOf(row, p.rec)), show(c.expected));
        }
    }
}

// Each round sets every row's field to one of its samples, saves, loads into a new object.
TEST_F(GlobalParams, EveryValueRoundTripsInTheSavingOrder) {
    // The number of rounds is the longest sample list; shorter lists wrap by the modulo below. For
    // example, a switch with two samples takes sample round % 2.
    std::size_t rounds = 0;
    for (const TGlobalParamValue& row : GlobalParamValues())
        rounds = std::max(rounds, samplesFor(row).size());
    for (std::size_t round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Each round saves into a fresh file, so no value from the previous round can satisfy the
        // load.
        QFile::remove(registryPath());
        TTailRegParam p;
        for (const TGlobalParamValue& row : GlobalParamValues()) {
            const std::vector<FieldValue> samples = samplesFor(row);
            setField(row, p.rec, samples[round % samples.size()]);
        }
        // These fields are given non-default values, to show that a save leaves them out.
        p.rec.cmdLine = QStringLiteral("/usr/bin/wexlo a.log");
        p.rec.cmdLineCRC32 = 1234;
        p.rec.FPathComboSize = 12;
        ASSERT_TRUE(p.SaveToRegistry());

        TTailRegParam q;
        q.LoadFromRegistry();
        for (const TGlobalParamValue& row : GlobalParamValues()) {
            const std::vector<FieldValue> samples = samplesFor(row);
            EXPECT_EQ(show(fieldOf(row, q.rec)),
                      show(readsAs(row, samples[round % samples.size()])))
                << row.name;
        }
        // Not stored.
        EXPECT_EQ(q.rec.cmdLine, QString());
        EXPECT_EQ(q.rec.cmdLineCRC32, 0u);
        EXPECT_EQ(q.rec.FPathComboSize, 0);

        // The key holds exactly the table's values, in its order, spelled as in it.
        QStringList names;
        // Only value lines start with a quote. The name runs from after the first quote to the
        // '"=' that follows: "smtpauth"=dword:... gives smtpauth.
        for (const QByteArray& line : readFile(registryPath()).split('\n'))
            if (line.startsWith('"'))
                names << QString::fromUtf8(line.mid(1, line.indexOf("\"=") - 1));
        QStringList expected;
        for (const TGlobalParamValue& row : GlobalParamValues())
            expected << QLatin1String(row.name);
        // Compared case-sensitively and in order, so a row saved out of order or spelled
        // differently fails.
        EXPECT_EQ(names, expected);
    }
}

// A table typo that gives two rows one field or one name would still round-trip.
TEST_F(GlobalParams, EveryRowHasAFieldAndANameOfItsOwn) {
    // rec is used only for the addresses of its members.
    TailRegParamRec rec;
    std::set<const void*> fields;
    QSet<QString> names;
    for (const TGlobalParamValue& row : GlobalParamValues()) {
        // Two rows reaching the same member give the same address, and the set ends up smaller
        // than the table.
        fields.insert(std::visit(
            [&](const auto& form) -> const void* { return &form.field.in(rec); }, row.form));
        // Names are lowercased, so two rows whose names differ only in letter case count as one.
        names.insert(QString::fromLatin1(row.name).toLower());
    }
    EXPECT_EQ(fields.size(), GlobalParamValues().size());
    EXPECT_EQ(std::size_t(names.size()), GlobalParamValues().size());
}

// The registry file a save writes, byte for byte: value names, types, order and defaults, what
// a load made of values out of bounds, of the wrong type or in the scrambled form, and every
// other value and key of the file kept where it was.
TEST_F(GlobalParams, ASavedRegistryFileEqualsItsGolden) {
    struct Case {
        const char* name;
        // A null input means no registry file exists before the load.
        const char* input; // a registry fixture loaded first; none: no file
        const char* golden;
    };
    const Case cases[] = {
        {"the defaults into a new file", nullptr, "global-defaults.golden.reg"},
        {"a key holding every value", "global-values.reg", "global-values.golden.reg"},
        {"an export of the registry editor", "exported-utf16.reg", "exported-utf16.golden.reg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file from the previous case is removed, so each case starts from its own input only.
        QFile::remove(registryPath());
        if (c.input)
            writeFile(registryPath(), readFile(test::fixturePath(QStringLiteral("registry/") +
                                                                 QLatin1String(c.input))));
        TTailRegParam p;
        p.LoadFromRegistry();
        ASSERT_TRUE(p.SaveToRegistry());
        expectSavedAsGolden(QLatin1String(c.golden));
    }
    // The scrambled password was read, and stored in the protected form.
    TTailRegParam q;
    // The values fixture holds the password in the older scrambled form.
    writeFile(registryPath(), readFile(test::fixturePath("registry/global-values.reg")));
    q.LoadFromRegistry();
    EXPECT_EQ(q.rec.Smtp.SMTPpassword, QStringLiteral("Pa55word"));
    ASSERT_TRUE(q.SaveToRegistry());
    // The save rewrote the scrambled value in the protected form.
    EXPECT_TRUE(ProtectedData::isProtectedForm(*storedText("smtppassword")));
    TTailRegParam r;
    r.LoadFromRegistry();
    EXPECT_EQ(r.rec.Smtp.SMTPpassword, QStringLiteral("Pa55word"));
}

TEST_F(GlobalParams, LoadedValuesAreBoundedAsStated) {
    struct Case {
        QByteArray line;
        std::function<int32_t(const TailRegParamRec&)> field;
        int32_t expected;
    };
    auto alpha = [](const TailRegParamRec& r) { return r.FAlphaBlendValue; };
    auto prio = [](const TailRegParamRec& r) { return r.FTHREADPrio; };
    auto mode = [](const TailRegParamRec& r) { return r.FFilterBAMode; };
    auto auth = [](const TailRegParamRec& r) { return r.Smtp.SMTPAuth; };
    auto thread = [](const TailRegParamRec& r) { return int32_t(r.FUseTHREAD); };
    auto day = [](const TailRegParamRec& r) { return r.DayStartAt; };
    auto night = [](const TailRegParamRec& r) { return r.NightStartAt; };
    // Pairs of stored dword and loaded value. Opacity is clamped to 50..255 (10 and -1 become 50,
    // 300 becomes 255). Thread priority outside 1..7 becomes 4, and the filter mode 4 or 0 becomes
    // 1. smtpauth 0 and -3 become 1 while 7 is kept. usethread reads 1 though 0 is stored. The day
    // and night hours come back as stored, -5 included.
    const Case cases[] = {
        {"\"alphablendvalue\"=dword:0000000a", alpha, 50},
        {"\"alphablendvalue\"=dword:00000031", alpha, 50},
        {"\"alphablendvalue\"=dword:00000032", alpha, 50},
        {"\"alphablendvalue\"=dword:000000ff", alpha, 255},
        {"\"alphablendvalue\"=dword:0000012c", alpha, 255},
        {"\"alphablendvalue\"=dword:ffffffff", alpha, 50},
        {"\"usethread\"=dword:00000000", thread, 1},
        {"\"threadprio\"=dword:00000000", prio, 4},
        {"\"threadprio\"=dword:00000008", prio, 4},
        {"\"threadprio\"=dword:ffffffff", prio, 4},
        {"\"threadprio\"=dword:00000001", prio, 1},
        {"\"threadprio\"=dword:00000007", prio, 7},
        {"\"filterBAmode\"=dword:00000004", mode, 1},
        {"\"filterBAmode\"=dword:00000000", mode, 1},
        {"\"filterBAmode\"=dword:00000003", mode, 3},
        {"\"smtpauth\"=dword:00000000", auth, 1},
        {"\"smtpauth\"=dword:fffffffd", auth, 1},
        {"\"smtpauth\"=dword:00000007", auth, 7},
        {"\"daystartat\"=dword:0000001e", day, 30},
        {"\"nightstartat\"=dword:fffffffb", night, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        writeKey(c.line + "\n");
        TTailRegParam p;
        p.LoadFromRegistry();
        EXPECT_EQ(c.field(p.rec), c.expected);
    }
}

TEST_F(GlobalParams, TheWindowFollowsEveryStepOfTheOpacityBound) {
    struct Case {
        QByteArray lines;
        std::string calls;
    };
    // The window sees the stored opacity first and then the bounded one: 10 gives "opacity
    // 10|opacity 50". In the third case the tray is stored off, as the window already is, so no
    // tray call appears.
    const Case cases[] = {
        {"\"alphablendvalue\"=dword:0000000a\n", "tray 1|opacity 10|opacity 50"},
        {"\"alphablendvalue\"=dword:0000012c\n", "tray 1|opacity 300|opacity 255"},
        {"\"alphablendvalue\"=dword:00000080\n\"usealphablend\"=dword:00000001\n"
         "\"minimizetotray\"=dword:00000000\n",
         "alpha 1|opacity 128"},
    };
    for (const Case& c : cases) {
        writeKey(c.lines);
        TTailRegParam p;
        FakeWindow window;
        p.SetMainWindow(&window);
        p.LoadFromRegistry();
        EXPECT_EQ(window.log(), c.calls) << c.lines.toStdString();
    }
}

TEST_F(GlobalParams, ThePasswordNeverReachesAFileInTheClear) {
    const QString password = QStringLiteral("Hunter2-s3cr3t");
    // Checked first, so that a later match cannot come from a file that held the text before the
    // test.
    ASSERT_TRUE(filesHolding(password).isEmpty());
    // A trace log is installed, so the trace file is among the files searched below.
    TXLog log;
    TailLog = &log;
    DebugMode = true;
    TTailRegParam p;
    p.LoadFromRegistry();
    p.rec.Smtp.SMTPpassword = password;
    ASSERT_TRUE(p.SaveToRegistry());
    // A second load and save, so the password is also saved after being read back from its
    // protected form.
    p.LoadFromRegistry();
    EXPECT_EQ(p.rec.Smtp.SMTPpassword, password);
    ASSERT_TRUE(p.SaveToRegistry());

    const std::optional<QString> stored = storedText("smtppassword");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(ProtectedData::isProtectedForm(*stored));
    // The protected form depends on a key file created in the per-user folder.
    EXPECT_TRUE(QFileInfo::exists(home_.file(".config/wexlo/secret.key")));
    EXPECT_EQ(filesHolding(password), QStringList());
    // The first eight characters too, to catch a partial copy of the password.
    EXPECT_EQ(filesHolding(password.left(8)), QStringList());
    // Nor in the older scrambled form.
    QString scrambled;
    // Rebuilds the older scrambled form: each character's low byte is added to a running key, a
    // sum past 255 is wrapped with kScramblerWrap, and the key becomes the low byte of the result.
    int key = kScramblerSeed;
    for (QChar c : password) {
        int v = key + (c.unicode() & 0xFF);
        if (v >= 256)
            v = v - 256 + kScramblerWrap;
        scrambled += QChar(char16_t(v));
        key = v & 0xFF;
    }
    // Checks that the rebuilt form is the one UnscramblePassword reads, so the search below looks
    // for the right text.
    ASSERT_EQ(UnscramblePassword(scrambled), password);
    EXPECT_EQ(filesHolding(scrambled), QStringList());

    // The trace lines were written, beside the executable, without any value.
    const QString trace = QString::fromLatin1(readFile(home_.file("bin/wexlo_log.txt")));
    const QStringList expected = {
        "Entering : TTailParam.LoadFromRegistry", "Exiting : TTailRegParam.LoadFromRegistry",
        "Entering : TTailRegParam.SaveToRegistry", "Exiting : TTailParam.SaveToRegistry"};
    // at only moves forward, so the four trace lines must appear in this order, once for each of
    // the two load and save pairs.
    qsizetype at = 0;
    for (int round = 0; round < 2; ++round)
        for (const QString& line : expected) {
            at = trace.indexOf(line, at);
            ASSERT_GE(at, 0) << line.toStdString() << "\n" << trace.toStdString();
        }
}

// Huge texts are saved and read back by the next start: with a password of 25 million accented
// letters (50 MB in UTF-8) the registry file holds about 70 MB, as the protected form takes four
// thirds of the UTF-8 text, and it is read again.
TEST_F(GlobalParams, HugeTextsAreKeptForTheNextStart) {
    // The guard fails the test if the huge save and load do not finish within its limit.
    test::HangGuard guard("saving and loading global parameters of huge texts", 120000);
    const QString server(2'000'000, u's');
    // é takes two bytes in UTF-8: 25,000,000 letters make 50,000,000 bytes, about 66.7 million
    // once protected.
    const QString password(25'000'000, u'\u00e9');
    {
        TTailRegParam p;
        p.LoadFromRegistry();
        p.rec.Smtp.SMTPServer = server;
        p.rec.Smtp.SMTPpassword = password;
        ASSERT_TRUE(p.SaveToRegistry());
    }
    // About 66.7 million protected bytes plus the 2 million byte server name exceed 64 × 1024 ×
    // 1024 = 67,108,864 bytes.
    EXPECT_GT(QFileInfo(registryPath()).size(), 64 * 1024 * 1024);
    TTailRegParam q;
    q.LoadFromRegistry();
    // EXPECT_TRUE on == rather than EXPECT_EQ, so a failure does not print megabytes of text.
    EXPECT_TRUE(q.rec.Smtp.SMTPServer == server);
    EXPECT_TRUE(q.rec.Smtp.SMTPpassword == password);
    // A value not set keeps its default next to the huge ones.
    EXPECT_EQ(q.rec.Smtp.SMTPServerPort, QStringLiteral("25"));
}

TEST_F(GlobalParams, AScrambledPasswordIsReadAndStoredProtectedNext) {
    const QString password = QStringLiteral("old secret");
    QString scrambled;
    int key = kScramblerSeed;
    for (QChar c : password) {
        int v = key + (c.unicode() & 0xFF);
        if (v >= 256)
            v = v - 256 + kScramblerWrap;
        scrambled += QChar(char16_t(v));
        key = v & 0xFF;
    }
    {
        // Written straight through TRegistry, as an older save would have stored it.
        TRegistry reg(RegRootKey::CurrentUser, registryPath());
        ASSERT_TRUE(reg.OpenKey(QString::fromUtf16(kGlobalParamKey), true));
        ASSERT_TRUE(reg.WriteString("smtppassword", scrambled));
        ASSERT_TRUE(reg.Save());
    }
    TTailRegParam p;
    p.LoadFromRegistry();
    EXPECT_EQ(p.rec.Smtp.SMTPpassword, password);
    ASSERT_TRUE(p.SaveToRegistry());
    const std::optional<QString> stored = storedText("smtppassword");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(ProtectedData::isProtectedForm(*stored));
    EXPECT_EQ(filesHolding(scrambled), QStringList());
    TTailRegParam q;
    q.LoadFromRegistry();
    EXPECT_EQ(q.rec.Smtp.SMTPpassword, password);
}

TEST_F(GlobalParams, APasswordThatCannotBeTurnedBackStaysStored) {
    TempDir elsewhere;
    // Protected with a key file from another folder, so this home's key cannot turn it back. The
    // second value is a malformed one.
    const QString foreign = *ProtectedData(elsewhere.file("secret.key")).protect("lost");
    for (const QString& value : {foreign, QStringLiteral("WXP1:not a protected value")}) {
        SCOPED_TRACE(value.toStdString());
        writeKey("\"smtppassword\"=\"" + value.toUtf8() + "\"\n\"smtpserver\"=\"old\"\n");
        TTailRegParam p;
        p.LoadFromRegistry();
        // A value that cannot be turned back reads as empty, not as scrambled text.
        EXPECT_EQ(p.rec.Smtp.SMTPpassword, QString()); // never read as scrambled text
        EXPECT_TRUE(p.StoredPasswordUnreadable());
        p.rec.Smtp.SMTPServer = QStringLiteral("new");
        ASSERT_TRUE(p.SaveToRegistry());
        // The unreadable value is saved back untouched, while the other values are updated.
        EXPECT_EQ(storedText("smtppassword"), value);
        EXPECT_EQ(storedText("smtpserver"), QStringLiteral("new"));

        // Setting a new password replaces it.
        p.rec.Smtp.SMTPpassword = QStringLiteral("fresh");
        ASSERT_TRUE(p.SaveToRegistry());
        EXPECT_FALSE(p.StoredPasswordUnreadable());
        EXPECT_NE(storedText("smtppassword"), value);
        TTailRegParam q;
        q.LoadFromRegistry();
        EXPECT_EQ(q.rec.Smtp.SMTPpassword, QStringLiteral("fresh"));
        EXPECT_FALSE(q.StoredPasswordUnreadable());
        // Removed, so that the next value starts from a fresh file.
        QFile::remove(registryPath());
    }
}

TEST_F(GlobalParams, AFailedSaveIsReportedOnce) {
    // A file stands where the per-user folder should be, so the save cannot create the folder.
    writeFile(home_.file(".config/wexlo"), "a file where the folder should be");
    TXLog log;
    TailLog = &log;
    DebugMode = true;
    QStringList reports;
    TTailRegParam p;
    p.SetErrorReporter([&](const QString& m) { reports << m; });
    p.LoadFromRegistry();
    p.rec.Smtp.SMTPpassword = QStringLiteral("do-not-show");
    EXPECT_FALSE(p.SaveToRegistry());
    // One failed save gives exactly one report.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith("Unable to save Wexlo global parameters in registry. Err="))
        << reports[0].toStdString();
    // Longer than the fixed prefix, so the report carries some detail after "Err=".
    EXPECT_GT(reports[0].size(), 60);
    EXPECT_FALSE(reports[0].contains("do-not-show"));
    // The file blocking the folder is left as it was.
    EXPECT_EQ(readFile(home_.file(".config/wexlo")), "a file where the folder should be");
    EXPECT_TRUE(
        readFile(home_.file("bin/wexlo_log.txt")).contains("Exiting : TTailParam.SaveToRegistry"));
}

TEST_F(GlobalParams, APasswordThatCannotBeProtectedIsNotWritten) {
    const QString keyFile = home_.file(".config/wexlo/secret.key");
    // A key file readable by group and others (mode 0644) is written beforehand. The save below
    // fails and names it in its report.
    writeFile(keyFile, QByteArray(32, 'k'));
    ASSERT_EQ(::chmod(QFile::encodeName(keyFile).constData(), 0644), 0);
    // The stored key holds an empty password and smtpauth 2, so it shows which values the failed
    // save rewrote.
    writeKey("\"smtppassword\"=\"\"\n\"smtpauth\"=dword:00000002\n");
    QStringList reports;
    TTailRegParam p;
    p.SetErrorReporter([&](const QString& m) { reports << m; });
    p.LoadFromRegistry();
    p.rec.Smtp.SMTPFrom = QStringLiteral("me@example.org");
    p.rec.Smtp.SMTPAuth = 5;
    p.rec.Smtp.SMTPpassword = QStringLiteral("plain-secret");
    EXPECT_FALSE(p.SaveToRegistry());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains("secret.key")) << reports[0].toStdString();
    // Values before the password are written, the password and those after it are not.
    EXPECT_EQ(storedText("smtpfrom"), QStringLiteral("me@example.org"));
    EXPECT_EQ(storedText("smtppassword"), QString());
    TRegistry reg(RegRootKey::CurrentUser, registryPath());
    ASSERT_TRUE(reg.OpenKeyReadOnly(QString::fromUtf16(kGlobalParamKey)));
    // smtpauth was set to 5 but is saved after the password, so the 2 stored before remains.
    EXPECT_EQ(reg.ReadInteger("smtpauth"), 2);
    EXPECT_EQ(filesHolding("plain-secret"), QStringList());
    // The key file's bytes are not replaced.
    EXPECT_EQ(readFile(keyFile), QByteArray(32, 'k'));
}

// A value set by its name goes the way a load goes: through the row's setter, which the window
// follows, else into the field. A name that no row has, or a value of another form, is refused.
TEST_F(GlobalParams, AValueSetByNameGoesThroughTheSetterALoadUses) {
    TTailRegParam p;
    FakeWindow window;
    p.SetMainWindow(&window);
    StoreGlobalParam(p, "minimizetotray", true);
    StoreGlobalParam(p, "alphablendvalue", 120);
    // An empty font name goes through the setter, so it reads as the default "Tahoma".
    StoreGlobalParam(p, "pathcombofontname", QString());
    StoreGlobalParam(p, "daystartat", 7);
    StoreGlobalParam(p, "smtpserver", QStringLiteral("mail.example.org"));
    // Only the tray and the opacity reach the window; the day hour and the server are plain
    // fields.
    EXPECT_EQ(window.log(), "tray 1|opacity 120");
    EXPECT_TRUE(p.MinimizeToTray());
    EXPECT_EQ(p.AlphaBlendValue(), 120);
    EXPECT_EQ(p.PathComboFontName(), QStringLiteral("Tahoma"));
    EXPECT_EQ(p.rec.DayStartAt, 7);
    EXPECT_EQ(p.rec.Smtp.SMTPServer, QStringLiteral("mail.example.org"));

    // Refused: an unknown name, a text for a number row, and an int for a switch row. No value is
    // converted from one form to another.
    EXPECT_THROW(StoreGlobalParam(p, "nosuchvalue", true), std::invalid_argument);
    EXPECT_THROW(StoreGlobalParam(p, "daystartat", QStringLiteral("8")), std::invalid_argument);
    EXPECT_THROW(StoreGlobalParam(p, "minimizetotray", 0), std::invalid_argument);
    // Refused values leave the fields as they were.
    EXPECT_EQ(p.rec.DayStartAt, 7);
    EXPECT_TRUE(p.MinimizeToTray());
}

TEST_F(GlobalParams, SettersStoreAndMoveTheWindowOnlyWhenItDiffers) {
    TTailRegParam p;
    p.SetPathComboFontName(QString());
    // Empty gives the default, but blanks are kept as written.
    EXPECT_EQ(p.PathComboFontName(), QStringLiteral("Tahoma"));
    p.SetPathComboFontName(QStringLiteral("  "));
    EXPECT_EQ(p.PathComboFontName(), QStringLiteral("  "));
    p.SetMinimizeToTray(true); // no window: stores only
    EXPECT_TRUE(p.MinimizeToTray());

    FakeWindow window;
    // With the tray on, opacity 255 and alpha blending off, only the calls that differ from this
    // state reach the window: "tray 0", "alpha 1" and "opacity 10".
    window.tray = true;
    p.SetMainWindow(&window);
    p.SetMinimizeToTray(true);
    p.SetMinimizeToTray(false);
    p.SetUseAlphaBlend(false);
    p.SetUseAlphaBlend(true);
    p.SetAlphaBlendValue(255);
    p.SetAlphaBlendValue(10); // no bound here
    p.SetAlwaysOnTop(true);
    p.SetRemovePathonTaskbar(true);
    // The setters keep a priority of 0 and a filter mode of 9, values a load would replace.
    p.SetTHREADPrio(0);
    p.SetFilterBAMode(9);
    p.SetUseTHREAD(false);
    EXPECT_EQ(window.log(), "tray 0|alpha 1|opacity 10");
    EXPECT_EQ(p.AlphaBlendValue(), 10);
    EXPECT_TRUE(p.AlwaysOnTop());
    EXPECT_TRUE(p.RemovePathonTaskbar());
    EXPECT_EQ(p.THREADPrio(), 0);
    EXPECT_EQ(p.FilterBAMode(), 9);
    EXPECT_FALSE(p.UseTHREAD());

    TTailRegParam copy;
    // assign copies the fields, including values set outside a load's bounds.
    copy.assign(p);
    EXPECT_EQ(copy.rec.FPathComboFontName, QStringLiteral("  "));
    EXPECT_EQ(copy.rec.FAlphaBlendValue, 10);
    EXPECT_EQ(copy.rec.FFilterBAMode, 9);
}

} // namespace
} // namespace wexlo
