#pragma once

// Lets GoogleTest print Qt values readably in failure messages: texts as quoted, escaped strings
// instead of "2-byte object <43-00 ...>".
//
// Every test target gets this header force-included (pairvane_qt_printers in CMakeLists.txt):
// GoogleTest finds PrintTo only where it is declared before the assertion, and a printer seen by
// some files of a binary and not by others would give one type two different printers.

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <gtest/gtest-printers.h>

#include <ostream>
#include <string>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << ::testing::PrintToString(text.toStdString());
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << ::testing::PrintToString(bytes.toStdString());
}

inline void PrintTo(QChar c, std::ostream* os) {
    PrintTo(QString(c), os);
}

inline void PrintTo(const QStringList& texts, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < texts.size(); ++i) {
        *os << (i == 0 ? " " : ", ");
        PrintTo(texts[i], os);
    }
    *os << (texts.isEmpty() ? "}" : " }");
}
