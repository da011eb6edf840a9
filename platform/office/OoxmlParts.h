#pragma once
// Parts every Office Open XML package of ours carries: content types, relationships, the
// document properties and the theme.

#include "platform/office/Office.h"

#include <vector>

namespace platform::office::ooxml {

inline const QString NsA = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main");
inline const QString NsR = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
inline const QString NsRel = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
inline const QString RelBase = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");

struct Relationship {
    QString Id;
    QString Type; // after RelBase, e.g. "slide"
    QString Target;
};
xml::XmlDocument Relationships(const std::vector<Relationship>& relationships);

struct ContentTypes {
    std::vector<std::pair<QString, QString>> Defaults;  // extension, type
    std::vector<std::pair<QString, QString>> Overrides; // part name, type
    xml::XmlDocument Document() const;
};

// docProps/core.xml and docProps/app.xml, with the creating program's name.
xml::XmlDocument CoreProperties(const QString& creator);
xml::XmlDocument AppProperties(const QString& application);
xml::XmlDocument Theme();

// The package's standard parts: content types, _rels/.rels to the main part, and the two
// property parts.
void AddStandardParts(Package& package, ContentTypes types, const QString& mainPart, const QString& mainType,
                      const QString& application);

} // namespace platform::office::ooxml
