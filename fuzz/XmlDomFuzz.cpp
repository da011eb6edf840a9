// Feeds arbitrary bytes to the XML parser and walks what it answers: every input must end
// in a document or a clean EXmlError. A parsed document, written in either encoding we
// use, must read back and write out the same again.

#include "platform/xml/XmlDom.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using platform::xml::XmlDocument;
using platform::xml::XmlElement;
using platform::xml::XmlWriteOptions;

namespace {

// Touches every accessor on every element; the texts themselves are not checked.
void Walk(const XmlElement& e, int depth, qsizetype& seen)
{
    if (++seen > 5000 || depth > 300)
        return;
    (void)e.Name();
    for (const QString& name : e.AttributeNames()) {
        if (!e.HasAttribute(name))
            std::abort();
        (void)e.Attribute(name);
    }
    (void)e.Text();
    if (!e.Parent().IsNull() && e.Parent().Children().indexOf(e) < 0)
        std::abort();
    for (XmlElement c = e.FirstChild(); c; c = c.NextSibling())
        Walk(c, depth + 1, seen);
}

[[noreturn]] void Differs(const QByteArray& first, const QByteArray& second)
{
    std::fprintf(stderr, "Written:\n%s\nWritten again after reading:\n%s\n", first.constData(), second.constData());
    std::abort();
}

// A written document that fails to read raises EXmlError "written, line ...", which
// libFuzzer reports as a crash.
void CheckRoundTrip(const XmlDocument& doc, const XmlWriteOptions& how)
{
    QByteArray first;
    try {
        first = doc.Save(how);
    } catch (const platform::xml::EXmlError&) {
        // A name the encoding cannot carry is refused with a clear error: nothing written.
        if (how.Encoding == "UTF-8")
            throw;
        return;
    }
    const QByteArray second = XmlDocument::Parse(first, QStringLiteral("written")).Save(how);
    if (second != first)
        Differs(first, second);
    // The decoded form is what callers keep in text fields.
    const QString text = doc.SaveToText(how);
    const QByteArray fromText = XmlDocument::ParseText(text, QStringLiteral("written text")).Save(how);
    if (fromText != first)
        Differs(first, fromText);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    XmlDocument doc;
    try {
        doc = XmlDocument::Parse(bytes, QStringLiteral("fuzz"));
    } catch (const platform::xml::EXmlError&) {
        return 0; // malformed: a clear error is the expected outcome
    }
    (void)doc.DeclaredEncoding();
    if (const XmlElement root = doc.Root()) {
        qsizetype seen = 0;
        Walk(root, 0, seen);
        (void)root.FindDescendant(QStringLiteral("a"));
    }
    // What was read must be writable, and what was written must read back unchanged.
    CheckRoundTrip(doc, XmlWriteOptions{"UTF-8", true, false});
    CheckRoundTrip(doc, XmlWriteOptions{"ISO-8859-1", true, true});
    return 0;
}
