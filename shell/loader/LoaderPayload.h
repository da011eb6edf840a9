#pragma once
// The loader's payload: files appended to the loader's own program file, starting where its
// ELF image ends. All integers are 32-bit little-endian; short strings are one length byte
// and 255 bytes of ANSI text.
//
//   0                   header size (the whole header, this field included)
//   4                   file count n
//   8                   index of the file to run
//   12                  title (short string)
//   268 + 260 i         name of file i (short string): a path below the unpack folder
//   268 + 260 i + 256   size of file i
//   header size         the contents of the files, back to back

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t PayloadFixedHeader = 268;
inline constexpr uint32_t PayloadEntrySize = 260;

struct TPayloadFile {
    std::string Name; // UTF-8, "/" between folders
    uint32_t Size = 0;
};

struct TPayloadHeader {
    uint32_t HeaderSize = 0;
    uint32_t RunIndex = 0;
    std::string Title; // UTF-8
    std::vector<TPayloadFile> Files;
};

// The end of the ELF image in the first bytes of a file: the largest end of the header
// tables, the sections that occupy the file and the segments. 0 when bytes is no complete
// 64-bit little-endian ELF header set (size: the file's size, which every table must fit).
uint64_t ElfImageEnd(const uint8_t* bytes, size_t count, uint64_t fileSize);
// The same for a file: reads the headers it needs. 0 on any error.
uint64_t ElfImageEndOfFile(int fd);

// Reads a header of header.size() bytes from a payload of payloadSize bytes (header and
// contents). Refuses, with a message in error and nothing in out: a header shorter than its
// file table, a run index outside the files, names that are empty, absolute or hold "..",
// and sizes beyond the payload.
bool ParsePayloadHeader(const uint8_t* header, size_t size, uint64_t payloadSize, TPayloadHeader& out,
                        std::string& error);
