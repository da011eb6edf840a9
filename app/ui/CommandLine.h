#pragma once
// The program's command line: the tokenizer for a whole command line as a second start
// forwards it, the meaning of the first argument, the list file the shell extension writes
// for "/II", and the message in which a second start hands its command line over.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

class TStream;

// The token that starts at Position (characters of code 1 to 32 and pairs of double quotes
// before it are skipped); a section between double quotes is copied without them and may
// hold blanks. Answers the position after the token; Token is empty at the end.
int NextCommandLineToken(const QString& CommandLine, int Position, QString& Token);
// The arguments of a whole command line: the first token (the program) is dropped and the
// list stops at the first empty token.
QStringList SplitCommandLine(const QString& CommandLine);
// A command line that SplitCommandLine turns back into Arguments: each argument with
// blanks, double quotes or nothing in it is quoted. An argument that itself holds a double
// quote cannot be told apart from quoting, as in every such command line.
QString JoinCommandLine(const QString& Program, const QStringList& Arguments);

// What the first argument asks for; switches are compared in capitals.
enum class TCommandLineKind {
    None,        // no arguments
    StiDevice,   // begins with "/STIDEVICE": started by a still-image device event
    ImportFiles, // exactly "/I": the further arguments are pictures or folders to import
    ImportList,  // exactly "/II": the second argument is a list file to import
    OpenAlbums,  // anything else: every argument is an album path
};
TCommandLineKind CommandLineKind(const QStringList& Arguments);
// The device identifier of a "/STIDEVICE:..." argument: the text after its first 11
// characters.
QString StiDeviceIdentifier(const QString& Argument);
// Reopening the album that was active at the last exit is wanted by the user and not
// suppressed: the line is empty or begins with one of the three import switches.
bool ReopenLastAlbumAllowed(const QStringList& Arguments);

// Takes the switches of the automation framework out (its register, unregister and
// embedding switches in their "/" and "-" forms, any case), so that they never count as
// album paths.
QStringList WithoutServerSwitches(const QStringList& Arguments);

// The list file: a list start marker, one string value per path (types 6, 12, 18 and 20 of
// the tagged value format), the list end marker. Wide and UTF-8 texts keep every character.
// Raises EReadError on anything else.
QStringList ReadListFile(TStream& Stream);
QStringList ReadListFileNamed(const QString& FileName);
// The list file as the shell extension writes it: type 20 for paths outside plain ASCII,
// else type 6, or 12 from 256 bytes on.
QByteArray WriteListFile(const QStringList& Paths);
// Whether ImportListFile may delete the list file after reading it: only a file directly
// inside the user's private temporary folder, where the shell extension writes it.
bool IsDeletableListFile(const QString& FileName);

// The message of a second start: a 32-bit little-endian byte count and the command line in
// UTF-8. The answer of the running instance is one 32-bit little-endian value.
constexpr uint32_t SecondInstanceAnswer = 0xDA860081u;
// Longer lines are refused (the system's own command lines are far shorter).
constexpr int MaxForwardedLineBytes = 1 << 20;
QByteArray EncodeForwardedMessage(const QString& CommandLine);
enum class TForwardedMessageState { Incomplete, Complete, Invalid };
// Decodes the message at the start of Buffer; Complete sets CommandLine and the bytes it
// took. Invalid: a length above the limit or text that is no UTF-8.
TForwardedMessageState DecodeForwardedMessage(const QByteArray& Buffer, QString& CommandLine, int& Consumed);
