/*
 * Turns the present state of a GPS receiver into finished NMEA sentences and sends them in an
 * endless, paced cycle. Each composer tests the receiver's feature bits, joins its fields and
 * passes the text to AppendChecksum last, since text added afterwards would not be covered by the
 * sum. An unmet condition gives an empty result, which SendAll passes over without sending or
 * waiting. TNMEACycle keeps a plain pointer to the receiver, so the caller must keep it alive
 * while the cycle runs.
 */
#include "kartiva/gps/nmea/NMEAComposer.h"

#include <cmath>

namespace {

bool Has(IGPSInternalReceiver* r, int32_t feature)
{
    // One set bit is enough, so a mask of several features means "any of them"; a sentence that
    // needs two features asks twice, as ComposeVTG does.
    return (r->Get_Features() & feature) != 0;
}

QByteArray Fixed(double value, int decimals)
{
    return QByteArray::number(value, 'f', decimals); // C locale
}

QByteArray ClockText(const QDateTime& utc)
{
    const QTime t = utc.time();
    return QString::asprintf("%02d%02d%02d.%03d,", t.hour(), t.minute(), t.second(), t.msec()).toLatin1();
}

QByteArray DateText(const QDateTime& utc)
{
    // 27 December 2026 gives "271226,".
    const QDate d = utc.date();
    return QString::asprintf("%02d%02d%02d,", d.day(), d.month(), d.year() % 100).toLatin1();
}

QByteArray Position(IGPSInternalReceiver* r)
{
    // A missing coordinate is written as 0, "0.0000,N," or "0.0000,E,", not as an empty field.
    // Longitude asks for the coordinates again because the first call is skipped when there is no
    // latitude.
    double lat = 0, lon = 0, alt = 0;
    QByteArray out;
    if (Has(r, FEATURE_LATITUDE))
        r->GetCoordinates(lat, lon, alt);
    out += DegreesToNMEA(Has(r, FEATURE_LATITUDE) ? lat : 0, true);
    if (Has(r, FEATURE_LONGITUDE))
        r->GetCoordinates(lat, lon, alt);
    else
        lon = 0;
    out += DegreesToNMEA(lon, false);
    return out;
}

QByteArray Knots(IGPSInternalReceiver* r)
{
    // The speed is in km/h, as the "K" field in ComposeVTG shows, and a knot is 1.852 km/h: 100
    // gives "54.0".
    return Fixed(r->Get_Speed() / 1.852, 1);
}

} // namespace

QByteArray AppendChecksum(const QByteArray& Sentence)
{
    // The "$" at index 0 is not part of the sum, but the last comma is. A sum of 7 is padded to
    // "07".
    uint8_t sum = 0;
    for (qsizetype i = 1; i < Sentence.size(); ++i)
        sum ^= uint8_t(Sentence[i]);
    return Sentence + '*' + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

QByteArray DegreesToNMEA(double Degrees, bool Latitude)
{
    // trunc keeps both parts on the same side of zero: -33.5 splits into -33 and -0.5, giving
    // -3300 - 30 = -3330. Rounding down would split it into -34 and 0.5 and give -3370.
    const double whole = std::trunc(Degrees);
    const double value = whole * 100 + (Degrees - whole) * 100 * 6 / 10;
    const char* letter = Latitude ? (value >= 0 ? "N" : "S") : (value >= 0 ? "E" : "W");
    return Fixed(std::fabs(value), 4) + ',' + letter + ',';
}

QByteArray ComposeRMC(IGPSInternalReceiver* r, const QDateTime& Utc)
{
    // Any one of the four is enough for a sentence; a missing speed or track then becomes an empty
    // field.
    if (!Has(r, FEATURE_LATITUDE | FEATURE_LONGITUDE | FEATURE_SPEED | FEATURE_TRACK))
        return {};
    QByteArray s = "$GPRMC," + ClockText(Utc);
    s += r->Get_Status() > 0 ? "A," : "V,";
    s += Position(r);
    s += (Has(r, FEATURE_SPEED) ? Knots(r) : QByteArray()) + ',';
    s += (Has(r, FEATURE_TRACK) ? Fixed(r->Get_Track(), 1) : QByteArray()) + ',';
    // DateText ends with its own comma, so this one adds an empty field after the date.
    s += DateText(Utc) + ',';
    return AppendChecksum(s);
}

QByteArray ComposeGSA(IGPSInternalReceiver* r)
{
    QByteArray s = "$GPGSA,A," + QByteArray::number(r->Get_Status() + 1) + ',';
    int slots = 0;
    if (Has(r, FEATURE_CONSTELLATION)) {
        if (const ComPtr<ISatConstellation> sats = r->Get_SatConstellation()) {
            // The first satellite is read before Next is called. One without a signal still takes
            // up a slot, left empty, and Next is not asked again once 12 are filled.
            do {
                s += (sats->Get_SNR() > 0 ? QByteArray::number(sats->Get_ID()) : QByteArray()) + ',';
                ++slots;
            } while (slots < 12 && sats->Next());
        }
    }
    for (; slots < 12; ++slots)
        s += ',';
    if (Has(r, FEATURE_XDOP)) {
        s += Fixed(r->Get_PDOP(), 1) + ',';
        s += Fixed(r->Get_HDOP(), 1) + ',';
        s += Fixed(r->Get_VDOP(), 1) + ',';
    } else {
        s += ",,,";
    }
    return AppendChecksum(s);
}

QList<QByteArray> ComposeGSV(IGPSInternalReceiver* r)
{
    if (!Has(r, FEATURE_SATSINVIEW) || !Has(r, FEATURE_CONSTELLATION))
        return {};
    const ComPtr<ISatConstellation> sats = r->Get_SatConstellation();
    if (!sats)
        return {};
    QList<QByteArray> groups;
    do {
        QByteArray g = QByteArray::number(sats->Get_ID()) + ',' + QByteArray::number(sats->Get_Elevation()) + ','
                       + QByteArray::number(sats->Get_Azimuth()) + ',';
        const int8_t snr = sats->Get_SNR();
        g += (snr > 0 ? QByteArray::number(snr) : QByteArray()) + ',';
        groups << g;
    } while (sats->Next());
    // Each sentence holds four groups, so five satellites are filled up to eight groups and make
    // two sentences, the second with three empty groups.
    while (groups.size() % 4)
        groups << ",,,,";
    const qsizetype count = groups.size() / 4;
    QList<QByteArray> out;
    for (qsizetype k = 1; k <= count; ++k) {
        QByteArray s = "$GPGSV," + QByteArray::number(count) + ',' + QByteArray::number(k) + ','
                       + QByteArray::number(r->Get_SatsInView()) + ',';
        // k is the sentence number and starts at 1: sentence 2 takes groups 4 to 7.
        for (qsizetype g = 4 * k - 4; g < 4 * k; ++g)
            s += groups[g];
        out << AppendChecksum(s);
    }
    return out;
}

QByteArray ComposeVTG(IGPSInternalReceiver* r)
{
    if (!Has(r, FEATURE_SPEED) || !Has(r, FEATURE_TRACK))
        return {};
    QByteArray s = "$GPVTG," + Fixed(r->Get_Track(), 1) + ",T,,,";
    s += Knots(r) + ",N,";
    s += Fixed(r->Get_Speed(), 1) + ",K,";
    return AppendChecksum(s);
}

QByteArray ComposeGGA(IGPSInternalReceiver* r, const QDateTime& Utc)
{
    // Quality and satellite count are both required, but one of the three coordinates is enough.
    if (!Has(r, FEATURE_QUALITY) || !Has(r, FEATURE_SATSFORFIX)
        || !Has(r, FEATURE_LATITUDE | FEATURE_LONGITUDE | FEATURE_ALTITUDE))
        return {};
    QByteArray s = "$GPGGA," + ClockText(Utc) + Position(r);
    s += QByteArray::number(r->Get_Quality()) + ',';
    s += QByteArray::number(r->Get_SatsForFix()) + ",,";
    if (Has(r, FEATURE_ALTITUDE)) {
        double lat = 0, lon = 0, alt = 0;
        r->GetCoordinates(lat, lon, alt);
        s += Fixed(alt, 2) + ",M,";
    } else {
        s += ",,";
    }
    s += ",,,,";
    return AppendChecksum(s);
}

TNMEACycle::TNMEACycle(IGPSInternalReceiver* Receiver, TEnvironment Environment)
    : receiver_(Receiver), env_(std::move(Environment))
{
}

void TNMEACycle::SendAll(const QList<QByteArray>& Sentences)
{
    if (Sentences.isEmpty())
        return;
    for (const QByteArray& s : Sentences)
        env_.Send(s);
    // One wait for the whole list, so the GSV sentences of one step go out together.
    env_.Wait(WaitMs);
}

void TNMEACycle::Step(int Index)
{
    auto one = [](const QByteArray& s) { return s.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{s}; };
    switch (Index) {
    case 0:
    case 2:
    // The clock is read even if no sentence results; with step 6 that makes four readings per
    // cycle.
    case 4: SendAll(one(ComposeRMC(receiver_, env_.NowUtc()))); break;
    case 1: SendAll(one(ComposeGSA(receiver_))); break;
    case 3: SendAll(ComposeGSV(receiver_)); break;
    case 5: SendAll(one(ComposeVTG(receiver_))); break;
    case 6: SendAll(one(ComposeGGA(receiver_, env_.NowUtc()))); break;
    default: break;
    }
}

void TNMEACycle::Run()
{
    for (int i = 0;; i = (i + 1) % StepCount) {
        Step(i);
        // Asked after the step, so one step runs even if a stop was requested beforehand.
        if (env_.Stopped())
            return;
    }
}
