#pragma once
// The album model's error path: an error inside a module's operation is shown once through
// the host services and the operation then ends with the silent abort, which carries no
// message and which no caller reports again.

#include "platform/rtl/SysUtils.h"

#include <QString>
#include <functional>

class IOrvelaClient;

// Texts of the album model's failures.
extern const char* const SAlbumReadOnly;        // "Photoalbum is read-only."
extern const char* const SNotImplemented;       // "Not implemented."
extern const char* const SInvalidAttributeName; // "Invalid attribute name: "
extern const char* const SInvalidOptionName;    // "Invalid option name: "
extern const char* const SNotSupportedForSeries; // "Not supported for picMulti."
extern const char* const SPictureHasParent;     // "Picture has already a parent."
extern const char* const SCircularReference;    // "Circular reference: New ancestor node is already subordinated to current node"
extern const char* const SOpenWarningPrefix;    // "Warning: "

// Attribute and option names compare without regard to case: the upper-cased name.
QString NormalizeName(const QString& name);
[[noreturn]] void RaiseInvalidAttributeName(const QString& name);
[[noreturn]] void RaiseInvalidOptionName(const QString& name);

// Shows the error being handled (call only inside a catch block) and raises the silent
// abort. A silent abort passes through unchanged and is shown nowhere. Without a client
// the text goes to the fallback display (SetErrorFallback).
[[noreturn]] void ShowErrorAndAbort(IOrvelaClient* client);

// Runs body under the error path: its result, or the error shown and the silent abort.
template <class Body>
auto RunOrvelaOperation(IOrvelaClient* client, Body&& body) -> decltype(body())
{
    try {
        return body();
    } catch (...) {
        ShowErrorAndAbort(client);
    }
}

// Where errors go when an operation holds no client: the program installs its message box
// ("Error", error icon); until then they are logged.
using TErrorFallback = std::function<void(const QString& text)>;
void SetErrorFallback(TErrorFallback fallback);

// The name itself when no sibling bears it, else the name followed by " (n)" with the
// smallest n from 2 that none bears. Empty names are kept as they are.
QString MakeUniqueName(const QString& name, const std::function<bool(const QString&)>& taken);

// The same rule asked of a collection (Clone, GetFilter, First, Next; objects with GetId):
// a candidate is free when a clone filtered on "Name" finds no object, or finds only the
// caller's own (OwnId).
template <class Collection>
QString MakeUniqueName(Collection* Coll, const QString& Name, int OwnId)
{
    return MakeUniqueName(Name, [&](const QString& Candidate) {
        const auto clone = Coll->Clone(0);
        clone->GetFilter()->SetProperty(QStringLiteral("Name"), Candidate);
        const auto first = clone->First();
        if (!first)
            return false;
        return !(first->GetId() == OwnId && !clone->Next());
    });
}
