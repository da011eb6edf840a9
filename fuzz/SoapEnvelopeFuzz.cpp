// Feeds arbitrary bytes to the SOAP envelope and fault reader as the answer of a few
// operations of the album server (records, arrays of records, scalars, byte listings), in
// both binding styles, and as a request to the service side's reader. Every input must
// end in a value, a fault or a clean ESoapError; a value read must convert into its typed
// record, and a fault must map to its exception class or stay a SOAP fault.

#include "modules/dbserver/ServerNamespaces.h"
#include "modules/dbserver/ServerOperations.h"
#include "modules/dbserver/ServerSoapTypes.h"
#include "platform/net/SoapEnvelope.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace orvelasoap;
using namespace platform::net;

namespace {

void Convert(const SoapValue& V, const QString& Type)
{
    // The typed records of the results, as the proxies convert them.
    if (Type == u"AlbumPar")
        (void)FromSoapAs<AlbumPar>(V);
    else if (Type == u"PicturePar")
        (void)FromSoapAs<PicturePar>(V);
    else if (Type == u"SearchOptions")
        (void)FromSoapAs<SearchOptions>(V);
    else if (Type == u"ArrayOfLockResult")
        (void)FromSoapAs<std::vector<LockResult>>(V);
    else if (Type == u"ArrayOfLong")
        (void)FromSoapAs<std::vector<int64_t>>(V);
    else if (Type == u"base64Binary")
        (void)FromSoapAs<QByteArray>(V);
    else if (Type == u"dateTime")
        (void)FromSoapAs<SoapDateTime>(V);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    static const struct {
        ServerPort Port;
        const char* Operation;
    } ops[] = {{ServerPort::Albums, "getById"},         {ServerPort::Albums, "listIds"},
               {ServerPort::Albums, "lockBatch"},       {ServerPort::Albums, "loadSearchMask"},
               {ServerPort::Albums, "isDeletedObject"}, {ServerPort::Pictures, "getById"},
               {ServerPort::Folders, "listFolders"},    {ServerPort::Sessions, "ping"}};
    for (const auto& o : ops) {
        const SoapOperation& op = *ServerPortTypeOf(o.Port).Find(QLatin1String(o.Operation));
        for (const bool literal : {false, true}) {
            SoapBinding b;
            b.Style = literal ? SoapStyle::Document : SoapStyle::Rpc;
            b.Use = literal ? SoapUse::Literal : SoapUse::Encoded;
            b.TypesNamespace = ServerTypesNamespace();
            b.Request = {ServerClientNamespace(), op.Name};
            b.Response = {ServerClientNamespace(), op.Name + QStringLiteral("Response")};
            try {
                Convert(ReadSoapResponse(bytes, ServerSoapTypes(), op, b), op.Result);
            } catch (const ESoapFault& f) {
                try {
                    RaiseServerFault(f);
                } catch (const AbstractServerException& e) {
                    if (e.FaultName().isEmpty())
                        std::abort();
                } catch (const ESoapFault&) {
                } catch (const ESoapError&) {
                    // a detail whose fields are of the wrong kind
                }
            } catch (const ESoapError&) {
            }
        }
    }
    try {
        const SoapRequestReader reader(bytes);
        const ServerPortType* port = &ServerPortTypeOf(ServerPort::Pictures);
        if (const SoapOperation* op = port->Find(reader.Element().Local))
            (void)reader.ReadParts(ServerSoapTypes(), ServerTypesNamespace(), *op);
    } catch (const ESoapError&) {
    }
    return 0;
}
