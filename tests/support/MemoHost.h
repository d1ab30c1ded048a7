// A view the way the paint tests look at it: under a line edit that may hold the focus, in a
// fixed-pitch 10-point font, black on white, read-only and without wrapping.
#pragma once

#include "tailwindow/TailWidgets.h"

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QLineEdit>
#include <QPalette>
#include <QSize>
#include <QVBoxLayout>
#include <QWidget>

namespace wexlo::test {

struct MemoHost {
    // Makes other and view inside host (which owns them) and shows host at size.
    void place(QWidget& host, const QSize& size) {
        auto* layout = new QVBoxLayout(&host);
        other = new QLineEdit(&host);
        view = new TMemo(&host);
        layout->addWidget(other);
        layout->addWidget(view);
        QFont font(QStringLiteral("DejaVu Sans Mono"), 10);
        font.setStyleHint(QFont::TypeWriter);
        view->setFont(font);
        view->setLineWrapMode(TMemo::NoWrap);
        view->setReadOnly(true);
        QPalette palette = view->palette();
        palette.setColor(QPalette::Base, QColor(255, 255, 255));
        palette.setColor(QPalette::Text, Qt::black);
        view->setPalette(palette);
        host.resize(size);
        host.show();
    }

    QLineEdit* other = nullptr;
    TMemo* view = nullptr;
};

} // namespace wexlo::test
