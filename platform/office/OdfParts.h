#pragma once
// What every OpenDocument package of ours carries: "mimetype" first and stored, the meta
// part with the creating program, and a manifest listing every part.

#include "platform/office/Office.h"

#include <QStringList>

namespace platform::office::odf {

inline const QString TextMime = QStringLiteral("application/vnd.oasis.opendocument.text");
inline const QString SpreadsheetMime = QStringLiteral("application/vnd.oasis.opendocument.spreadsheet");

void StartPackage(Package& package, const QString& mime);
// A document part ("office:document-content", "office:document-styles") with the
// namespaces the writers use.
xml::XmlDocument NewDocument(const QString& rootName);
// meta.xml and the manifest over content.xml, styles.xml, meta.xml and the pictures.
void FinishPackage(Package& package, const QString& mime, const QString& creator, const QStringList& pictures);

QString Pt(double points);  // "12.50pt"
QString Color(QRgb color); // "#rrggbb"

} // namespace platform::office::odf
