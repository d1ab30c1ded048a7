// The colour-coding scheme the view benchmarks paint with: 20 rules, 10 of them regular
// expressions, as a user would write them for a server log.
#pragma once

#include "settings/uListColor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace wexlo::bench {

inline const char kBenchScheme[] = R"([bench]
Hint=server log
WordSeparator=" []():,;="
RuleName0=error lines
RuleScope0=line
RegExpMatch0x0=\bERROR\b
BackColor0=$C0C0FF
RuleName1=warning lines
RuleScope1=line
RegExpMatch1x0=\bWARN\b
BackColor1=$C0FFFF
RuleName2=debug lines
RuleScope2=line
SimpleMatch2x0=*DEBUG*
TextColor2=$808080
RuleName3=stripes
RuleScope3=line
LineModulo3=2
LineModuloVal3=0
BackColor3=$F4F4F4
RuleName4=addresses
RegExpMatch4x0=^\d{1,3}(\.\d{1,3}){3}$
TextColor4=$FF0000
RuleName5=numbers
AllowedChar5=0123456789
TextColor5=$800000
RuleName6=times
RegExpMatch6x0=^\d\d:\d\d:\d\d
TextColor6=$008000
RuleName7=dates
RegExpMatch7x0=^\d{4}-\d\d-\d\d$
TextColor7=$008000
RuleName8=workers
SimpleMatch8x0=worker-*
TextColor8=$800080
RuleName9=durations
RegExpMatch9x0=^\d+ms$
TextColor9=$0080FF
RuleName10=hosts
SimpleMatch10x0=host*
TextColor10=$808000
RuleName11=info
SimpleMatch11x0=INFO
TextColor11=$008000
RuleName12=requests
SimpleMatch12x0=request
TextColor12=$404040
RuleName13=capitals
RegExpMatch13x0=^[A-Z]{3,}$
TextColor13=$000080
RuleName14=hex
RegExpMatch14x0=^0x[0-9a-f]+$
TextColor14=$804000
RuleName15=ids
RegExpMatch15x0=^[a-f0-9]{8,}$
TextColor15=$804000
RuleName16=files
SimpleMatch16x0=*.log
TextColor16=$0000FF
RuleName17=paths
SimpleMatch17x0=/*
TextColor17=$0000FF
RuleName18=users
RegExpMatch18x0=^user
TextColor18=$FF00FF
RuleName19=failures
SimpleMatch19x0=*fail*
BackColor19=$0000FF
)";

// The bench scheme, read from a file in dir as the program reads one; aborts when it cannot be.
inline std::shared_ptr<const TColorCoding> LoadBenchScheme(const QString& dir) {
    const QString path = dir + QStringLiteral("/bench_CC.ini");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(kBenchScheme) < 0)
        std::abort();
    f.close();
    TColorCodingList list;
    if (!ReadColorCodingFile(path, list) || !list.Find(QStringLiteral("bench")) ||
        list.Find(QStringLiteral("bench"))->ColorRuleList().Count() != 20)
        std::abort();
    return list.Find(QStringLiteral("bench"));
}

} // namespace wexlo::bench
