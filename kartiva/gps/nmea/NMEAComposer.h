#pragma once
// NMEA 0183 as the system writes it from a receiver's state: RMC, GSA, GSV, VTG and GGA
// with the GPS talker, each field followed by ",", the checksum as "*" and two upper-case
// hex digits, then CR LF. Every receiver property a sentence tests or prints is read at
// that moment, one call per use. Numbers are formatted in the C locale; time and date are
// UTC, as NMEA defines those fields. A composer whose condition is not met gives nothing.
//
// TNMEACycle runs the writer's seven steps (RMC, GSA, RMC, GSV, RMC, VTG, GGA, again and
// again), waiting 500 ms after each step that sent something; the clock, the wait and the
// sink are given, so a test runs cycles without sleeping.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

// sentence ("$GPxxx,...") with "*hh" and CR LF appended.
QByteArray AppendChecksum(const QByteArray& Sentence);
// "%.4f,%s," of the NMEA number (degrees x 100 + minutes) and its hemisphere letter:
// 5.5 north "530.0000,N,", -33.5 "3330.0000,S,".
QByteArray DegreesToNMEA(double Degrees, bool Latitude);

QByteArray ComposeRMC(IGPSInternalReceiver* Receiver, const QDateTime& Utc);
QByteArray ComposeGSA(IGPSInternalReceiver* Receiver);
QList<QByteArray> ComposeGSV(IGPSInternalReceiver* Receiver);
QByteArray ComposeVTG(IGPSInternalReceiver* Receiver);
QByteArray ComposeGGA(IGPSInternalReceiver* Receiver, const QDateTime& Utc);

class TNMEACycle {
public:
    struct TEnvironment {
        std::function<QDateTime()> NowUtc;
        std::function<void(int Milliseconds)> Wait;
        std::function<void(const QByteArray& Sentence)> Send; // one call per sentence
        std::function<bool()> Stopped;                       // asked after every step
    };
    static constexpr int StepCount = 7;
    static constexpr int WaitMs = 500;

    TNMEACycle(IGPSInternalReceiver* Receiver, TEnvironment Environment);

    // One step (0 to 6) of the cycle.
    void Step(int Index);
    // Steps until Stopped answers true; failing calls and sends end it by their error.
    void Run();

private:
    void SendAll(const QList<QByteArray>& Sentences);

    IGPSInternalReceiver* receiver_;
    TEnvironment env_;
};
