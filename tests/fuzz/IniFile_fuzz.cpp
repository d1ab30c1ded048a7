// libFuzzer target for the ini image: any bytes parse, write back unchanged, and survive an edit
// of one section with every other section reading the same afterwards.
#include "platform/IniFile.h"

#include <QSet>

#include <cstdio>
#include <cstdlib>

namespace {

using wexlo::IniEntry;
using wexlo::IniFile;

void fail(const char* what) {
    std::fprintf(stderr, "IniFile fuzz: %s\n", what);
    std::abort();
}

bool sameEntries(const QList<IniEntry>& a, const QList<IniEntry>& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key || a[i].value != b[i].value)
            return false;
    }
    return true;
}

// Section names compare ignoring ASCII letter case only.
QString asciiFolded(QString s) {
    for (QChar& c : s) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(char16_t(c.unicode() + 32));
    }
    return s;
}

bool storable(const IniEntry& e) {
    return IniFile::checkKeyName(e.key).isEmpty() && IniFile::checkValue(e.value).isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    IniFile ini;
    ini.parse(bytes);
    if (ini.toBytes() != bytes)
        fail("an untouched image is not written back byte for byte");

    // What a reader sees: the first copy of each section name.
    const QString edited = QStringLiteral("Fuzz\\Edited");
    QStringList names;
    QSet<QString> seen;
    for (const QString& s : ini.sections()) {
        const QString folded = asciiFolded(s);
        if (!seen.contains(folded)) {
            seen.insert(folded);
            names.append(s);
        }
    }
    QList<QList<IniEntry>> before;
    for (const QString& s : names)
        before.append(ini.values(s));

    // Rewrite the first section with what it holds, and set a key that Windows-1252 cannot hold.
    QString rewritten;
    QList<IniEntry> rewrittenEntries;
    if (!names.isEmpty() && IniFile::checkSectionName(names.front()).isEmpty()) {
        rewritten = names.front();
        for (const IniEntry& e : before.front()) {
            if (storable(e))
                rewrittenEntries.append(e);
        }
        if (!ini.writeSection(rewritten, rewrittenEntries))
            fail("writeSection refused entries that pass the checks");
    }
    const QString value = QStringLiteral(u"ā \"x\" ; # = \\");
    if (!ini.setValue(edited, QStringLiteral("Key"), value))
        fail("setValue refused a valid entry");

    IniFile again;
    again.parse(ini.toBytes());
    if (again.value(edited, QStringLiteral("key")) != value)
        fail("the value set does not read back");
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& s = names[i];
        if (asciiFolded(s) == asciiFolded(edited))
            continue;
        const QList<IniEntry>& expected =
            (!rewritten.isEmpty() && i == 0) ? rewrittenEntries : before[i];
        if (!sameEntries(again.values(s), expected))
            fail("a section reads differently after the save");
    }
    return 0;
}
