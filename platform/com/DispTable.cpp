/*
 * Serves late-bound calls from a table of members and, for callers, makes such calls through
 * IDispatch. On the serving side a name becomes an id, Pick chooses a member by id and flags, and
 * Invoke lines up the arguments with the parameters, converts them, runs the member and writes
 * by-reference results back. On the calling side DispInvoke, used by the Ole functions, builds the
 * same reversed argument layout and turns failure codes into exceptions. A table keeps a bare
 * pointer to its base, so the base must outlive it.
 */
#include "platform/com/DispTable.h"

TDispTable::TDispTable(const Guid& iid, QString name, std::vector<TDispMember> members, const TDispTable* base)
    : iid_(iid), name_(std::move(name)), members_(std::move(members)), base_(base)
{
}

std::vector<const TDispMember*> TDispTable::AllMembers() const
{
    std::vector<const TDispMember*> out;
    if (base_)
        out = base_->AllMembers();
    // The pointers refer into members_ of this table and its bases, so they are valid only as long
    // as those tables are.
    for (const TDispMember& m : members_)
        out.push_back(&m);
    return out;
}

const TDispMember* TDispTable::Find(DISPID id, uint16_t kind) const
{
    for (const TDispMember& m : members_)
        if (m.Id == id && m.Kind == kind)
            return &m;
    return base_ ? base_->Find(id, kind) : nullptr;
}

std::optional<DISPID> TDispTable::IdOfName(const QString& name) const
{
    for (const TDispMember& m : members_)
        if (m.Name.compare(name, Qt::CaseInsensitive) == 0)
            return m.Id;
    return base_ ? base_->IdOfName(name) : std::nullopt;
}

HRESULT TDispTable::GetIDsOfNames(const QString* names, unsigned count, DISPID* ids) const
{
    if (!names || !ids)
        return E_POINTER;
    if (count == 0)
        return S_OK;
    // Presetting the ids lets a failed call show which names were not resolved, and the loop below
    // uses DISPID_UNKNOWN as its "not found yet" mark.
    for (unsigned i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    const std::optional<DISPID> id = IdOfName(names[0].trimmed());
    if (!id)
        return DISP_E_UNKNOWNNAME;
    ids[0] = *id;
    HRESULT hr = S_OK;
    // Parameter names are answered as their positions, taken from whichever kind of the
    // member names them.
    const uint16_t kinds[] = {DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT, DISPATCH_PROPERTYPUTREF};
    for (unsigned i = 1; i < count; ++i) {
        // With a method Move of id 110 and parameters dx and dy, the names {"Move", "dy"} give the
        // ids {110, 1}.
        for (uint16_t k : kinds) {
            const TDispMember* m = Find(*id, k);
            if (!m)
                continue;
            for (std::size_t p = 0; p < m->Params.size(); ++p) {
                if (!m->Params[p].Name.isEmpty() && m->Params[p].Name.compare(names[i], Qt::CaseInsensitive) == 0) {
                    ids[i] = DISPID(p);
                    break;
                }
            }
            if (ids[i] != DISPID_UNKNOWN)
                break;
        }
        // An unknown parameter name does not end the loop: the remaining names are still answered,
        // and only the final result reports the failure.
        if (ids[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

const TDispMember* TDispTable::Pick(DISPID id, uint16_t flags) const
{
    // A putref falls back to a plain put only if the caller set that flag too. The put branch is
    // final: without a put member it answers null and never tries a method or get. For method and
    // get together, the method wins.
    if (flags & DISPATCH_PROPERTYPUTREF) {
        if (const TDispMember* m = Find(id, DISPATCH_PROPERTYPUTREF))
            return m;
    }
    if (flags & DISPATCH_PROPERTYPUT)
        return Find(id, DISPATCH_PROPERTYPUT);
    if (flags & DISPATCH_METHOD) {
        if (const TDispMember* m = Find(id, DISPATCH_METHOD))
            return m;
    }
    if (flags & DISPATCH_PROPERTYGET)
        return Find(id, DISPATCH_PROPERTYGET);
    return nullptr;
}

HRESULT TDispTable::Invoke(IUnknown* self, DISPID id, uint16_t flags, DISPPARAMS* params, Variant* result,
                           EXCEPINFO* excepInfo, unsigned* argErr, const QString& source) const
{
    const TDispMember* m = Pick(id, flags);
    // Members made by DispEvent have a name and id but an empty invoker, so they count as not
    // found here.
    if (!m || !m->Invoke)
        return DISP_E_MEMBERNOTFOUND;
    if (!self)
        return E_POINTER;
    DISPPARAMS none;
    if (!params)
        params = &none;
    if (params->cArgs > 0 && !params->rgvarg)
        return E_POINTER;
    // The first check also keeps cArgs - cNamedArgs below from wrapping around, as both are
    // unsigned.
    if (params->cNamedArgs > params->cArgs || (params->cNamedArgs > 0 && !params->rgdispidNamedArgs))
        return E_INVALIDARG;

    const std::size_t n = m->Params.size();
    // given[i] points to the caller's variant for parameter i, or is null if it was omitted. The
    // pointers go into rgvarg itself, so that by-reference results can be written through them at
    // the end.
    std::vector<Variant*> given(n, nullptr);
    std::vector<unsigned> position(n, 0); // index in rgvarg, for argErr
    const bool isPut = m->Kind == DISPATCH_PROPERTYPUT || m->Kind == DISPATCH_PROPERTYPUTREF;

    // Named arguments come first in rgvarg.
    for (unsigned k = 0; k < params->cNamedArgs; ++k) {
        const DISPID named = params->rgdispidNamedArgs[k];
        std::size_t slot;
        // DISPID_PROPERTYPUT is negative and so no parameter position; it stands for the value of
        // a put, which is the last parameter.
        if (named == DISPID_PROPERTYPUT && isPut && n > 0)
            slot = n - 1;
        else if (named >= 0 && std::size_t(named) < n)
            slot = std::size_t(named);
        else {
            if (argErr)
                *argErr = k;
            return DISP_E_PARAMNOTFOUND;
        }
        if (given[slot]) {
            if (argErr)
                *argErr = k;
            return DISP_E_PARAMNOTFOUND;
        }
        given[slot] = &params->rgvarg[k];
        position[slot] = k;
    }
    // Positional arguments, the last one first in rgvarg.
    const unsigned positional = params->cArgs - params->cNamedArgs;
    if (positional > n)
        return DISP_E_BADPARAMCOUNT;
    for (unsigned j = 0; j < positional; ++j) {
        // With cArgs 3 and cNamedArgs 1, the two positional arguments are read from index 2 for
        // parameter 0 and index 1 for parameter 1; index 0 is the named one.
        const unsigned at = params->cArgs - 1 - j;
        // The parameter was already filled by name, so a positional argument for it is refused
        // rather than replacing the first.
        if (given[j]) {
            if (argErr)
                *argErr = at;
            return DISP_E_PARAMNOTFOUND;
        }
        given[j] = &params->rgvarg[at];
        position[j] = at;
    }

    std::vector<Variant> args(n);
    for (std::size_t i = 0; i < n; ++i) {
        const TDispParam& p = m->Params[i];
        if (!given[i]) {
            // An omitted argument takes its default first. An optional one without a default is
            // passed as the error value DISP_E_PARAMNOTFOUND, which a member taking a Variant can
            // recognise. An out-only one starts empty, and anything else fails the call.
            if (p.Flags & PARAMFLAG_FHASDEFAULT)
                args[i] = p.Default;
            else if (p.IsOptional())
                args[i] = Variant::FromError(DISP_E_PARAMNOTFOUND);
            else if ((p.Flags & (PARAMFLAG_FIN | PARAMFLAG_FOUT)) == PARAMFLAG_FOUT)
                args[i] = Variant();
            else
                return params->cNamedArgs ? DISP_E_PARAMNOTOPTIONAL : DISP_E_BADPARAMCOUNT;
            continue;
        }
        // Conversion works on a copy, so the caller's variants stay unchanged if a later argument
        // fails.
        const Variant value = given[i]->Deref();
        try {
            if (p.Type == VT_VARIANT)
                args[i] = value;
            else if ((p.Type == VT_UNKNOWN || p.Type == VT_DISPATCH) && (value.IsEmpty() || value.IsNull()))
                args[i] = p.Type == VT_UNKNOWN ? Variant(static_cast<IUnknown*>(nullptr))
                                               : Variant(static_cast<IDispatch*>(nullptr));
            else if ((p.Flags & (PARAMFLAG_FIN | PARAMFLAG_FOUT)) == PARAMFLAG_FOUT && value.IsEmpty())
                args[i] = Variant();
            else
                args[i] = value.ChangeType(p.Type);
        } catch (const EVariantError& e) {
            if (argErr)
                *argErr = position[i];
            return e.Code() == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
        }
    }

    Variant out;
    try {
        m->Invoke(self, args, out);
    } catch (const platform::com::disp::EArgumentMismatch& e) {
        // e.Index counts parameters, while argErr must be an index in the reversed rgvarg, so
        // position translates it.
        if (argErr && e.Index < n)
            *argErr = position[e.Index];
        return DISP_E_TYPEMISMATCH;
    } catch (...) {
        const TComError e = CurrentExceptionError(iid_, source);
        SetErrorInfo(CreateErrorInfo(e.InterfaceId, e.Source, e.Description, e.HelpFile, e.HelpContext).Get());
        // The thread's error info is set in either case. Without an EXCEPINFO to fill, the
        // member's own code is returned, since DISP_E_EXCEPTION would tell the caller to look
        // there.
        if (!excepInfo)
            return e.Code;
        *excepInfo = EXCEPINFO();
        excepInfo->bstrSource = e.Source;
        excepInfo->bstrDescription = e.Description;
        excepInfo->bstrHelpFile = e.HelpFile;
        excepInfo->dwHelpContext = e.HelpContext;
        excepInfo->scode = e.Code;
        return DISP_E_EXCEPTION;
    }

    // Read back the by-reference arguments the caller passed by reference.
    for (std::size_t i = 0; i < n; ++i) {
        // Both sides must be by reference: a plain value passed to an in-out parameter is
        // accepted, but its new value is dropped. The result is handed over only after every
        // write-back has succeeded.
        if (m->Params[i].IsByRef() && given[i] && given[i]->IsByRef()) {
            try {
                given[i]->AssignRef(args[i]);
            } catch (const EVariantError& e) {
                if (argErr)
                    *argErr = position[i];
                return e.Code() == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
            }
        }
    }
    if (result)
        *result = std::move(out);
    return S_OK;
}

TDispMember DispEvent(const char* name, DISPID id, std::vector<P> params, VARTYPE resultType)
{
    TDispMember m;
    m.Name = QString::fromUtf8(name);
    m.Id = id;
    m.Kind = DISPATCH_METHOD;
    m.ResultType = resultType;
    for (const P& p : params) {
        TDispParam d;
        d.Name = p.Name;
        // There is no C++ function to take types from, so an unset type becomes VT_VARIANT and
        // unset flags mean an input parameter. Invoke stays empty.
        d.Type = p.Type == VT_EMPTY ? VARTYPE(VT_VARIANT) : p.Type;
        d.Flags = p.Flags ? p.Flags : PARAMFLAG_FIN;
        d.Default = p.Default;
        m.Params.push_back(d);
    }
    return m;
}

// ---------------------------------------------------------------------------------------
// Late-bound calls

DISPID DispIdOfName(IDispatch* disp, const QString& name)
{
    if (!disp)
        throw EOleSysError(E_POINTER);
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr = disp->GetIDsOfNames(GUID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
        throw EOleSysError(hr == DISP_E_UNKNOWNNAME ? QStringLiteral("Unknown name: %1").arg(name) : QString(), hr);
    return id;
}

Variant DispInvoke(IDispatch* disp, DISPID id, uint16_t flags, std::vector<Variant> args)
{
    if (!disp)
        throw EOleSysError(E_POINTER);
    // IDispatch expects the last argument first. A put with args {index, value} is sent as {value,
    // index} with one named argument, which Invoke above puts back in order.
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params;
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = unsigned(reversed.size());
    if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && !reversed.empty()) {
        // The value of a put is the named argument DISPID_PROPERTYPUT, first in rgvarg.
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    Variant result;
    EXCEPINFO excep;
    unsigned argErr = 0;
    const HRESULT hr = disp->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &excep, &argErr);
    if (hr == DISP_E_EXCEPTION) {
        Guid iid;
        // EXCEPINFO has no field for the interface id, so it is taken from the thread's error
        // info, if there is any.
        if (ComPtr<IErrorInfo> info = GetErrorInfo())
            iid = info->GetGUID();
        throw EOleException(excep.bstrDescription, excep.scode, excep.bstrSource, excep.bstrHelpFile,
                            excep.dwHelpContext, iid);
    }
    if (FAILED(hr))
        throw EOleSysError(hr);
    return result;
}

Variant OleCall(IDispatch* disp, const QString& name, std::vector<Variant> args)
{
    // Both flags are passed because the caller does not say whether the name is a method or a
    // property; the object decides.
    return DispInvoke(disp, DispIdOfName(disp, name), DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args));
}

Variant OleGet(IDispatch* disp, const QString& name, std::vector<Variant> indexes)
{
    return DispInvoke(disp, DispIdOfName(disp, name), DISPATCH_PROPERTYGET, std::move(indexes));
}

void OlePut(IDispatch* disp, const QString& name, const Variant& value, std::vector<Variant> indexes)
{
    // The value goes after the indexes, so that the reversal in DispInvoke brings it to the front,
    // where the named put argument must be.
    indexes.push_back(value);
    DispInvoke(disp, DispIdOfName(disp, name), DISPATCH_PROPERTYPUT, std::move(indexes));
}
