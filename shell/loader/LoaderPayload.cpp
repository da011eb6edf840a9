/*
 * Finds where the ELF image in a program file ends and decodes the payload header that is appended
 * there. Both public ELF functions go through ImageEnd, which reads from memory or from a
 * descriptor by way of TSource. ParsePayloadHeader works on header bytes the caller has already
 * loaded and checks counts, names and sizes before it hands out a result.
 */
#include "shell/loader/LoaderPayload.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// Putting the value together byte by byte makes it independent of the host's byte order and of
// alignment: 34 12 gives 0x1234.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t U64(const uint8_t* p) { return uint64_t(U32(p)) | uint64_t(U32(p + 4)) << 32; }

constexpr uint32_t SHT_NOBITS = 8;

// Reads count bytes at offset into out; false when the file is shorter.
struct TSource {
    const uint8_t* Bytes = nullptr; // whole file in memory, or
    size_t Count = 0;
    // Borrowed from the caller and not closed here; pread leaves its file position alone.
    int Fd = -1;                    // a file read on demand
    bool Read(uint64_t offset, size_t count, std::vector<uint8_t>& out) const
    {
        out.resize(count);
        if (Bytes) {
            // Compared by subtraction, because offset + count could wrap around for a huge offset
            // taken from a header.
            if (offset > Count || count > Count - offset)
                return false;
            std::memcpy(out.data(), Bytes + offset, count);
            return true;
        }
        size_t done = 0;
        while (done < count) {
            const ssize_t n = pread(Fd, out.data() + done, count - done, off_t(offset + done));
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }
};

// Checks that a range lies within the file and raises end to the range's end if that is further.
// In a file of 1000 bytes, offset 900 with size 100 gives 1000, and size 101 is refused.
bool Ends(uint64_t offset, uint64_t size, uint64_t fileSize, uint64_t& end)
{
    if (offset > fileSize || size > fileSize - offset)
        return false;
    end = std::max(end, offset + size);
    return true;
}

// Takes the furthest end of all parts, so their order in the file does not matter. 0 can stand for
// failure because a valid image ends at 64 or later.
uint64_t ImageEnd(const TSource& source, uint64_t fileSize)
{
    std::vector<uint8_t> h;
    if (!source.Read(0, 64, h))
        return 0;
    if (std::memcmp(h.data(), "\x7f" "ELF", 4) != 0 || h[4] != 2 /* 64-bit */ || h[5] != 1 /* little-endian */)
        return 0;
    const uint64_t phoff = U64(&h[32]);
    const uint64_t shoff = U64(&h[40]);
    const uint16_t ehsize = U16(&h[52]);
    const uint16_t phentsize = U16(&h[54]);
    const uint16_t phnum = U16(&h[56]);
    const uint16_t shentsize = U16(&h[58]);
    const uint16_t shnum = U16(&h[60]);
    uint64_t end = 0;
    if (!Ends(0, std::max<uint16_t>(ehsize, 64), fileSize, end))
        return 0;
    if (phnum) {
        // A 64-bit program header takes 56 bytes; larger entries are accepted and stepped over by
        // phentsize. Ends runs before the read, so the table's allocation cannot exceed the file
        // size.
        if (phentsize < 56 || !Ends(phoff, uint64_t(phnum) * phentsize, fileSize, end))
            return 0;
        std::vector<uint8_t> table;
        if (!source.Read(phoff, size_t(phnum) * phentsize, table))
            return 0;
        for (uint16_t i = 0; i < phnum; ++i) {
            const uint8_t* p = &table[size_t(i) * phentsize];
            // Offset and size of the segment in the file; its size in memory may be larger and
            // does not count here.
            if (!Ends(U64(p + 8), U64(p + 32), fileSize, end))
                return 0;
        }
    }
    if (shnum) {
        if (shentsize < 64 || !Ends(shoff, uint64_t(shnum) * shentsize, fileSize, end))
            return 0;
        std::vector<uint8_t> table;
        if (!source.Read(shoff, size_t(shnum) * shentsize, table))
            return 0;
        for (uint16_t i = 0; i < shnum; ++i) {
            const uint8_t* s = &table[size_t(i) * shentsize];
            // Such a section (.bss, for example) states a size but occupies no bytes in the file,
            // so counting it would move the end too far.
            if (U32(s + 4) == SHT_NOBITS)
                continue;
            if (!Ends(U64(s + 24), U64(s + 32), fileSize, end))
                return 0;
        }
    }
    return end;
}

// Latin-1 codes equal the first 256 Unicode code points, so two bytes are enough: 0xE4 becomes
// 0xC3 0xA4.
std::string Latin1ToUtf8(const uint8_t* p, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] < 0x80) {
            out += char(p[i]);
        } else {
            out += char(0xC0 | p[i] >> 6);
            out += char(0x80 | (p[i] & 0x3F));
        }
    }
    return out;
}

// A relative path of plain parts: "\" (the packing side's separator) counts as "/".
bool SafeName(std::string& name, std::string& why)
{
    // Done first, so that the checks below need to know only one separator.
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty()) {
        why = "an empty name";
        return false;
    }
    // The length byte lets a zero into the name, and a C string call would cut the path off there.
    if (name.find('\0') != std::string::npos) {
        why = "a name with a zero character";
        return false;
    }
    if (name[0] == '/' || (name.size() > 1 && name[1] == ':')) {
        why = "an absolute name";
        return false;
    }
    size_t start = 0;
    // The "<=" lets the loop see the empty part after a final slash: for "a/", start reaches 2,
    // the name's size.
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos)
            slash = name.size();
        const std::string part = name.substr(start, slash - start);
        if (part == "..") {
            why = "a name with \"..\"";
            return false;
        }
        if (part.empty() && slash == name.size()) {
            why = "a name that ends in a folder separator";
            return false;
        }
        start = slash + 1;
    }
    return true;
}

} // namespace

uint64_t ElfImageEnd(const uint8_t* bytes, size_t count, uint64_t fileSize)
{
    TSource source;
    source.Bytes = bytes;
    source.Count = count;
    return ImageEnd(source, std::min<uint64_t>(fileSize, count));
}

uint64_t ElfImageEndOfFile(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return 0;
    TSource source;
    source.Fd = fd;
    return ImageEnd(source, uint64_t(st.st_size));
}

bool ParsePayloadHeader(const uint8_t* header, size_t size, uint64_t payloadSize, TPayloadHeader& out,
                        std::string& error)
{
    out = {};
    if (size < PayloadFixedHeader) {
        error = "The payload header is incomplete.";
        return false;
    }
    const uint32_t headerSize = U32(header);
    const uint32_t count = U32(header + 4);
    const uint32_t run = U32(header + 8);
    if (headerSize != size || headerSize > payloadSize) {
        error = "The payload header size does not match the payload.";
        return false;
    }
    // Dividing avoids an overflowing product: a header of 788 bytes has room for (788 - 268) / 260
    // = 2 entries, so a count of 3 is refused. The subtraction cannot wrap, as the header size was
    // found equal to size.
    if (count == 0 || uint64_t(count) > (uint64_t(headerSize) - PayloadFixedHeader) / PayloadEntrySize) {
        error = "The payload header is shorter than its file table.";
        return false;
    }
    if (run >= count) {
        error = "The payload names no file to run.";
        return false;
    }
    TPayloadHeader h;
    h.HeaderSize = headerSize;
    h.RunIndex = run;
    h.Title = Latin1ToUtf8(header + 13, header[12]);
    uint64_t total = headerSize;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = header + PayloadFixedHeader + size_t(i) * PayloadEntrySize;
        TPayloadFile file;
        file.Name = Latin1ToUtf8(entry + 1, entry[0]);
        file.Size = U32(entry + 256);
        std::string why;
        if (!SafeName(file.Name, why)) {
            error = "The payload holds " + why + ": " + file.Name;
            return false;
        }
        // Summed in 64 bits, so that many 32-bit sizes cannot wrap past the check. Bytes left over
        // behind the last file are accepted.
        total += file.Size;
        if (total > payloadSize) {
            error = "The payload's files reach beyond its end.";
            return false;
        }
        h.Files.push_back(std::move(file));
    }
    // Filled only here; on each failure above, out stays as emptied at the start.
    out = std::move(h);
    return true;
}
