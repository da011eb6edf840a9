/*
 * Runs an XSLT style sheet over a parsed document and returns the result as text, holding the run
 * to local files and to limits on nodes, depth, variables, operations and output bytes. A run
 * compiles a copy of the sheet, applies it in a transform context, checks how it ended and then
 * serialises the result. libxslt calls back into this code to load documents, permit access,
 * report errors and count nodes; these callbacks write to one RunState, which decides the
 * exception raised. A mutex admits one run at a time, since handlers and loader are process-wide.
 */
#include "platform/xml/XslTransform.h"
#include "platform/xml/XmlDomAccess.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <libexslt/exslt.h>
#include <libxml/globals.h>
#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/uri.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace platform::xml {

namespace {

// What one run noted: libxslt reports through callbacks without a user pointer for some
// of them, and runs are serialised (libxslt's error handlers are process-wide).
struct RunState {
    QString Errors;
    // First refused URI; it takes precedence over the other reasons for failure in the exception
    // text.
    QString Refused;
    uint64_t Nodes = 0;
    uint64_t MaxNodes = 0;
    // Null while the style sheet compiles, so CountNode has something to stop only once the
    // transform context exists.
    xsltTransformContextPtr Context = nullptr;
};
// Set for the duration of a run, for callbacks that get no user pointer; Refuse and CountNode do
// nothing with it when it is null.
thread_local RunState* Current = nullptr;
std::mutex RunMutex;

void CollectError(void* ctx, const char* msg, ...)
{
    auto* state = static_cast<RunState*>(ctx);
    if (!state)
        return;
    char buf[2048];
    va_list args;
    va_start(args, msg);
    std::vsnprintf(buf, sizeof buf, msg, args);
    va_end(args);
    // The size is tested before appending: a message holds at most 2047 bytes, so the text can
    // pass 8192 by one message and then stops growing.
    if (state->Errors.size() < 8192)
        state->Errors += QString::fromUtf8(buf);
}

// Returning 0 denies the access. Only the first value is kept, as later refusals often follow from
// it.
int Refuse(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char* value)
{
    if (Current && Current->Refused.isEmpty())
        Current->Refused = QString::fromUtf8(value ? value : "");
    return 0;
}

// Local files only; a name with a scheme other than file: is a network access.
bool IsLocal(const char* uri)
{
    if (!uri)
        return false;
    xmlURIPtr parsed = xmlParseURI(uri);
    if (!parsed)
        return false;
    const bool local = !parsed->scheme || xmlStrcasecmp(BAD_CAST parsed->scheme, BAD_CAST "file") == 0;
    const bool hostless = !parsed->server || !*parsed->server || xmlStrcasecmp(BAD_CAST parsed->server, BAD_CAST "localhost") == 0;
    xmlFreeURI(parsed);
    return local && hostless;
}

int ReadCheck(xsltSecurityPrefsPtr sec, xsltTransformContextPtr ctxt, const char* value)
{
    if (IsLocal(value))
        return 1;
    return Refuse(sec, ctxt, value);
}

// Undoes URI escaping in both forms, so "my%20style.xsl" opens "my style.xsl".
QString LocalPath(const char* uri)
{
    const QString text = QString::fromUtf8(uri);
    if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(text).toLocalFile();
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// Documents for document(), xsl:import and xsl:include: local files, parsed without
// network, DTDs or entity substitution; documents that declare entities are refused.
xmlDocPtr LoadDocument(const xmlChar* uri, xmlDictPtr dict, int options, void* ctxt, xsltLoadType type)
{
    const char* name = reinterpret_cast<const char*>(uri);
    if (!IsLocal(name)) {
        Refuse(nullptr, nullptr, name);
        return nullptr;
    }
    QFile file(LocalPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    xmlParserCtxtPtr pctxt = xmlNewParserCtxt();
    if (!pctxt)
        return nullptr;
    // libxslt compares names by their pointers in a shared dictionary, so the parser must intern
    // into the caller's. The extra reference balances the one xmlFreeParserCtxt drops.
    if (dict) {
        if (pctxt->dict)
            xmlDictFree(pctxt->dict);
        pctxt->dict = dict;
        xmlDictReference(dict);
    }
    options &= ~(XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_DTDVALID | XML_PARSE_XINCLUDE);
    options |= XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // Passing the name gives the document its URL, against which its own relative imports resolve.
    xmlDocPtr doc = xmlCtxtReadMemory(pctxt, bytes.constData(), int(bytes.size()), name, nullptr, options);
    // Must be read before the parser context is freed. The parser can hand back a recovered tree
    // for broken input, which the test below rejects.
    const bool wellFormed = pctxt->wellFormed;
    xmlFreeParserCtxt(pctxt);
    if (doc && (!wellFormed
                || (doc->intSubset && doc->intSubset->entities
                    && xmlHashSize(static_cast<xmlHashTablePtr>(doc->intSubset->entities)) > 0))) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    return doc;
}

void CountNode(xmlNodePtr)
{
    RunState* s = Current;
    if (!s)
        return;
    // Nodes are counted as they are created and not subtracted when freed. With MaxNodes 1000, the
    // 1001st node sets the stopped state, which libxslt notices between instructions.
    if (++s->Nodes > s->MaxNodes && s->Context)
        s->Context->state = XSLT_STATE_STOPPED;
}

xsltSecurityPrefsPtr Prefs()
{
    // Initialised once, on the first run, and kept for the life of the process because libxslt
    // holds it as the default preferences.
    static xsltSecurityPrefsPtr prefs = [] {
        xmlInitParser();
        exsltRegisterAll();
        xsltSecurityPrefsPtr p = xsltNewSecurityPrefs();
        xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_FILE, ReadCheck);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_FILE, Refuse);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_CREATE_DIRECTORY, Refuse);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_NETWORK, Refuse);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_NETWORK, Refuse);
        // Also what xsl:import and xsl:include are checked against while compiling.
        xsltSetDefaultSecurityPrefs(p);
        xsltSetLoaderFunc(LoadDocument);
        return p;
    }();
    return prefs;
}

struct StyleDeleter {
    void operator()(xsltStylesheetPtr s) const { xsltFreeStylesheet(s); }
};
struct ContextDeleter {
    void operator()(xsltTransformContextPtr c) const { xsltFreeTransformContext(c); }
};
struct DocDeleter {
    void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};

// Puts a multi-line report on one line: "a\nb\n" becomes "a; b".
QString Trimmed(const QString& s)
{
    return s.trimmed().replace(u'\n', QStringLiteral("; "));
}

} // namespace

QString TransformToText(const XmlDocument& Source, const XmlDocument& StyleSheet, const QString& BaseUrl,
                        const XsltLimits& Limits)
{
    xmlDocPtr source = XmlDocumentAccess::Of(Source);
    xmlDocPtr sheet = XmlDocumentAccess::Of(StyleSheet);
    if (!source || !xmlDocGetRootElement(source))
        throw EXsltError(QStringLiteral("The document to transform is empty"));
    if (!sheet || !xmlDocGetRootElement(sheet))
        throw EXsltError(QStringLiteral("The style sheet is empty"));

    std::lock_guard lock(RunMutex);
    xsltSecurityPrefsPtr prefs = Prefs();
    RunState state;
    state.MaxNodes = Limits.MaxResultNodes;
    Current = &state;
    // Undoes the hooks on every exit, exceptions included. Declared after the lock and before the
    // style sheet, context and result, it runs once those are freed and while the lock is still
    // held.
    struct Restore {
        xmlRegisterNodeFunc OldRegister;
        ~Restore()
        {
            xmlRegisterNodeDefault(OldRegister);
            xsltSetGenericErrorFunc(nullptr, nullptr);
            xmlSetGenericErrorFunc(nullptr, nullptr);
            Current = nullptr;
        }
    } restore{xmlRegisterNodeDefault(nullptr)};
    xsltSetGenericErrorFunc(&state, CollectError);
    xmlSetGenericErrorFunc(&state, CollectError);

    // The style sheet takes its document: compile a copy.
    xmlDocPtr copy = xmlCopyDoc(sheet, 1);
    if (!copy)
        throw EXsltError(QStringLiteral("Out of memory"));
    copy->_private = nullptr;
    // The trailing slash marks a directory: against "/work/" the name "a.xsl" resolves to
    // "/work/a.xsl", against "/work" it would become "/a.xsl".
    const QByteArray base = BaseUrl.isEmpty() ? QDir::currentPath().toUtf8() + "/" : QDir::cleanPath(BaseUrl).toUtf8();
    if (copy->URL)
        xmlFree(const_cast<xmlChar*>(copy->URL));
    copy->URL = xmlStrdup(BAD_CAST base.constData());
    // On success the style sheet owns the copy and frees it; on failure the copy is still ours to
    // free.
    std::unique_ptr<xsltStylesheet, StyleDeleter> style(xsltParseStylesheetDoc(copy));
    if (!style) {
        xmlFreeDoc(copy);
        throw EXsltError(QStringLiteral("The style sheet does not compile: %1").arg(Trimmed(state.Errors)));
    }
    // Compilation can return a style sheet and still have counted errors, so a non-null pointer is
    // not enough.
    if (style->errors > 0 || !state.Refused.isEmpty()) {
        const QString why = state.Refused.isEmpty() ? Trimmed(state.Errors)
                                                    : QStringLiteral("access to \"%1\" refused").arg(state.Refused);
        throw EXsltError(QStringLiteral("The style sheet does not compile: %1").arg(why));
    }

    // Declared after the style sheet it refers to, so it is destroyed first.
    std::unique_ptr<xsltTransformContext, ContextDeleter> ctxt(xsltNewTransformContext(style.get(), source));
    if (!ctxt)
        throw EXsltError(QStringLiteral("Out of memory"));
    state.Context = ctxt.get();
    xsltSetCtxtSecurityPrefs(prefs, ctxt.get());
    xsltSetTransformErrorFunc(ctxt.get(), &state, CollectError);
    xsltSetCtxtParseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ctxt->maxTemplateDepth = Limits.MaxTemplateDepth;
    ctxt->maxTemplateVars = Limits.MaxVariables;
    ctxt->opLimit = static_cast<unsigned long>(Limits.MaxOperations);
    ctxt->opCount = 0;

    // Hooked only around the transformation, so nodes made by copying and compiling the sheet do
    // not count towards the limit.
    xmlRegisterNodeDefault(CountNode);
    std::unique_ptr<xmlDoc, DocDeleter> result(
        xsltApplyStylesheetUser(style.get(), source, nullptr, nullptr, nullptr, ctxt.get()));
    xmlRegisterNodeDefault(nullptr);

    // The specific causes are tested first: a run stopped by CountNode also fails the general
    // state check below, which would hide the reason.
    if (!state.Refused.isEmpty())
        throw EXsltError(QStringLiteral("The style sheet was stopped: access to \"%1\" refused").arg(state.Refused));
    if (state.Nodes > state.MaxNodes)
        throw EXsltError(QStringLiteral("The style sheet was stopped: its result grew beyond %1 nodes").arg(state.MaxNodes));
    if (!result || ctxt->state != XSLT_STATE_OK) {
        const QString why = state.Errors.isEmpty() ? QStringLiteral("transformation failed") : Trimmed(state.Errors);
        throw EXsltError(QStringLiteral("The style sheet failed: %1").arg(why));
    }

    QByteArray bytes;
    bool utf8 = true;
    // Text output is written in the encoding the sheet declares and must be decoded to match:
    // "iso-8859-1" is upper-cased, clears utf8 and is read as Latin-1.
    const bool text = style->method && xmlStrEqual(style->method, BAD_CAST "text");
    if (text) {
        xmlChar* mem = nullptr;
        int size = 0;
        if (xsltSaveResultToString(&mem, &size, result.get(), style.get()) == 0 && mem)
            bytes = QByteArray(reinterpret_cast<const char*>(mem), size);
        xmlFree(mem);
        const QByteArray encoding = style->encoding ? QByteArray(reinterpret_cast<const char*>(style->encoding)).toUpper()
                                                    : QByteArray("UTF-8");
        utf8 = encoding != "ISO-8859-1" && encoding != "LATIN1";
    } else if (xmlDocGetRootElement(result.get())) {
        // Other output methods are dumped as XML in UTF-8 whatever encoding the sheet names. A
        // result without a root element skips this and gives an empty string.
        xmlChar* mem = nullptr;
        int size = 0;
        xmlDocDumpMemoryEnc(result.get(), &mem, &size, "UTF-8");
        if (mem)
            bytes = QByteArray(reinterpret_cast<const char*>(mem), size);
        xmlFree(mem);
    }
    // Measured in encoded bytes, not characters, once serialisation is complete; a result of
    // exactly the limit passes.
    if (bytes.size() > Limits.MaxResultBytes)
        throw EXsltError(QStringLiteral("The style sheet was stopped: its result is larger than %1 bytes").arg(Limits.MaxResultBytes));
    return utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

} // namespace platform::xml
