/*
 * Runs the GUI-dependent helpers in a live Qt application: the colour count of the primary screen,
 * lightening a colour on that screen, recolouring tagged panels and labels, shortening a path to
 * fit a label, and the Shift-key query with its override. Expected widths and colours come from
 * the same QScreen and QFontMetrics the helpers read, so the checks follow the real display and
 * font. Widgets are parented to a form on the stack, so they are destroyed together with it.
 */
#include "util/gui/VantuSysInfoGui.h"

#include "platform/gui/Panels.h"
#include "util/VantuSysInfo.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

using namespace wexlo;

TEST(DisplayColorCount, FromThePrimaryScreenDepth) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const int depth = screen->depth();
    ASSERT_GT(depth, 0);
    ASSERT_LT(depth, 64);
    // The count is 2 raised to the depth; the bounds checked above keep the shift inside 64 bits.
    EXPECT_EQ(DisplayColorCount(), uint64_t(1) << depth);
}

TEST(LightenColor, OnThisScreen) {
    // Screens with 300 colours or fewer leave colours unchanged, so the expected values below need
    // a richer display.
    ASSERT_GT(DisplayColorCount(), 300u);
    EXPECT_EQ(LightenColor(QColor(240, 240, 240)), QColor(248, 248, 248));
    EXPECT_EQ(LightenColor(QColor(255, 255, 255)), QColor(255, 255, 255));
    // A step of 16 is kept because not every channel passes 255: red clips to 255 while green and
    // blue rise to 116 and 16; for the 240 grey all three would clip, so the step drops to 8.
    EXPECT_EQ(LightenColor(QColor(250, 100, 0)), QColor(255, 116, 16));
    // The alpha of the argument does not carry over.
    EXPECT_EQ(LightenColor(QColor(0, 0, 0, 10)), QColor(16, 16, 16));
}

TEST(SetColorByTag, OnlyTheTaggedPanelsAndLabels) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* rzPanel = new TRzPanel(&form);
    auto* rzLabel = new TRzLabel(&form);
    auto* panel = new TPanel(&form);
    auto* inner = new QWidget(&form);
    auto* nestedPanel = new TPanel(inner); // a grandchild of the form
    auto* untagged = new TRzPanel(&form);
    auto* otherTag = new TPanel(&form);
    auto* button = new QPushButton(&form);
    auto* editor = new QTextEdit(&form);
    auto* plainLabel = new QLabel(&form); // a QFrame, but not one of the three classes
    // Only the direct children go into the layout; nestedPanel stays inside inner, so reaching
    // grandchildren is tested too.
    for (QWidget* w : {static_cast<QWidget*>(rzPanel), static_cast<QWidget*>(rzLabel),
                       static_cast<QWidget*>(panel), inner, static_cast<QWidget*>(untagged),
                       static_cast<QWidget*>(otherTag), static_cast<QWidget*>(button),
                       static_cast<QWidget*>(editor), static_cast<QWidget*>(plainLabel)})
        layout->addWidget(w);
    // Tag 1 goes on the three recognised classes at two depths, tag 2 on one panel, and one panel
    // stays untagged.
    rzPanel->setTag(1);
    rzLabel->setTag(1);
    panel->setTag(1);
    nestedPanel->setTag(1);
    otherTag->setTag(2);
    // Widgets of other classes get the same tag as a dynamic property, showing that a matching tag
    // alone is not enough to be recoloured.
    for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(editor),
                       static_cast<QWidget*>(plainLabel), inner})
        w->setProperty("tag", 1);
    // setTag is read back through the dynamic property named tag, the same store the loop above
    // writes to.
    EXPECT_EQ(rzPanel->property("tag").toInt(), 1);

    const QColor before = form.palette().color(QPalette::Window);
    const QColor grey(240, 240, 240);
    const QColor lighter(248, 248, 248);
    // Without this guard, a default window colour equal to the expected one would let the checks
    // pass with nothing changed.
    ASSERT_NE(before, lighter);
    // The grey passed in is lightened before it is applied, 240 becoming 248, not set as given.
    SetColorByTag(&form, 1, grey);

    for (QWidget* w : {static_cast<QWidget*>(rzPanel), static_cast<QWidget*>(rzLabel),
                       static_cast<QWidget*>(panel), static_cast<QWidget*>(nestedPanel)}) {
        EXPECT_EQ(w->palette().color(QPalette::Window), lighter) << w->metaObject()->className();
        // autoFillBackground has to be on, or the palette's Window colour would not be painted
        // behind the widget.
        EXPECT_TRUE(w->autoFillBackground());
    }
    for (QWidget* w : {static_cast<QWidget*>(untagged), static_cast<QWidget*>(otherTag),
                       static_cast<QWidget*>(button), static_cast<QWidget*>(editor),
                       static_cast<QWidget*>(plainLabel), inner}) {
        EXPECT_EQ(w->palette().color(QPalette::Window), before) << w->metaObject()->className();
        EXPECT_FALSE(w->autoFillBackground()) << w->metaObject()->className();
    }
    SetColorByTag(nullptr, 1, grey); // no form: nothing to do
}

TEST(FitPathToLabel, ShortensTheFolderPartAndKeepsTheName) {
    QLabel label;
    label.setFixedWidth(150);
    QString path;
    for (int i = 0; i < 40; ++i)
        path += QStringLiteral("/folder%1").arg(i);
    path += QStringLiteral("/file.log");
    QString shortened;
    FitPathToLabel(&label, path, shortened);
    const QFontMetrics metrics(label.font());
    // The shortened text must fit the label's contents rectangle when measured with the label's
    // own font.
    EXPECT_LE(metrics.horizontalAdvance(shortened), label.contentsRect().width());
    // The folder part is cut and replaced by an ellipsis and separator in front of the whole file
    // name, while the start of the path is kept.
    EXPECT_TRUE(shortened.endsWith(QStringLiteral(".../file.log"))) << shortened.toStdString();
    EXPECT_TRUE(shortened.startsWith(QStringLiteral("/folder0"))) << shortened.toStdString();
    EXPECT_LT(shortened.size(), path.size());
    // Besides the out parameter, the label itself receives the shortened text.
    EXPECT_EQ(label.text(), shortened);
    // As much of the start as fits is kept: one more character would not fit.
    const qsizetype kept = shortened.indexOf(QStringLiteral("..."));
    // kept is the index of the ellipsis, so left(kept + 1) is the kept start plus the next
    // character of the path.
    EXPECT_GT(metrics.horizontalAdvance(path.left(kept + 1) + QStringLiteral(".../file.log")),
              label.contentsRect().width());

    // A path that already fits comes back unchanged.
    FitPathToLabel(&label, QStringLiteral("/var/log/a.log"), shortened);
    EXPECT_EQ(shortened, QStringLiteral("/var/log/a.log"));
    EXPECT_EQ(label.text(), shortened);
}

TEST(FitPathToLabel, NamesThatCannotFit) {
    QFont font;
    const QFontMetrics metrics(font);
    const QString longName = QString(60, u'n') + QStringLiteral(".log");
    // Even ".../name" is too wide: the name is kept whole.
    EXPECT_EQ(ElidePath(QStringLiteral("/a/b/") + longName, font, 40),
              QStringLiteral(".../") + longName);
    // Backslashes separate too.
    const QString windowsPath =
        QStringLiteral("C:\\logs\\") + QString(80, u'x') + QStringLiteral("\\app.log");
    // Half the full width forces a cut inside the 80-character folder, while the last backslash
    // still marks off the name.
    const QString w = ElidePath(windowsPath, font, metrics.horizontalAdvance(windowsPath) / 2);
    EXPECT_TRUE(w.endsWith(QStringLiteral("...\\app.log"))) << w.toStdString();
    EXPECT_TRUE(w.startsWith(QStringLiteral("C:\\logs"))) << w.toStdString();
    // Without a separator the text is cut at its end.
    const QString plain(100, u'p');
    // Half the width forces the separator-free text to be cut, and the trailing ellipsis counts
    // within that limit.
    const QString p = ElidePath(plain, font, metrics.horizontalAdvance(plain) / 2);
    EXPECT_TRUE(p.endsWith(QStringLiteral("..."))) << p.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(p), metrics.horizontalAdvance(plain) / 2);
    // An empty path at zero width stays empty.
    EXPECT_EQ(ElidePath(QString(), font, 0), QString());

    QString out = QStringLiteral("old");
    // With no label the path is still written to the out parameter as given, replacing its old
    // contents.
    FitPathToLabel(nullptr, QStringLiteral("/x/y"), out);
    EXPECT_EQ(out, QStringLiteral("/x/y"));
}

TEST(IsShiftDown, RealStateAndOverride) {
    // The offscreen platform has no keyboard held down.
    EXPECT_FALSE(IsShiftDown());
    // While set, the override takes the place of the real key state; nullopt hands back to the
    // real state and also leaves no override behind for later tests.
    SetShiftDownOverride(true);
    EXPECT_TRUE(IsShiftDown());
    SetShiftDownOverride(false);
    EXPECT_FALSE(IsShiftDown());
    SetShiftDownOverride(std::nullopt);
    EXPECT_FALSE(IsShiftDown());
}
