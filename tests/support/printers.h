/*
 * Overloads PrintTo for three Qt types, which GoogleTest finds by argument-dependent lookup; the
 * quotes make empty or padded strings visible.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <ostream>

// Readable failure output for Qt values in GoogleTest.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QByteArray &bytes, std::ostream *os) { *os << '"' << bytes.toStdString() << '"'; }
inline void PrintTo(const QUrl &url, std::ostream *os) { *os << url.toString().toStdString(); }
