#pragma once
// Small disk images built in memory for the partition tests: MBR and EBR
// entries, a GPT, and the boot records of the file systems that are
// identified. Every helper grows the image as needed.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace disk_test {

struct image {
    std::vector<uint8_t> bytes;

    explicit image(uint64_t size = 0) : bytes(size, 0) {}
    uint8_t* at(uint64_t offset, uint64_t length) {
        if (bytes.size() < offset + length) bytes.resize(offset + length, 0);
        return bytes.data() + offset;
    }
    void put16(uint64_t offset, uint16_t v) {
        uint8_t* p = at(offset, 2);
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
    void put32(uint64_t offset, uint32_t v) {
        uint8_t* p = at(offset, 4);
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
    }
    void put64(uint64_t offset, uint64_t v) {
        uint8_t* p = at(offset, 8);
        for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
    }
    void put_text(uint64_t offset, const std::string& s) { std::memcpy(at(offset, s.size()), s.data(), s.size()); }
    // 55 AA at the end of the 512-byte sector starting at offset (or at
    // offset + end - 2 for another sector size).
    void signature(uint64_t sector_offset, uint32_t end = 512) {
        uint8_t* p = at(sector_offset + end - 2, 2);
        p[0] = 0x55;
        p[1] = 0xAA;
    }
    // Entry i of the table in the sector at sector_offset.
    void entry(uint64_t sector_offset, unsigned i, uint8_t type, uint32_t start, uint32_t count) {
        const uint64_t e = sector_offset + 446 + 16 * i;
        at(e, 16)[4] = type;
        put32(e + 8, start);
        put32(e + 12, count);
    }
    void ntfs_boot(uint64_t offset, uint64_t total_sectors, uint8_t spc = 8, uint32_t serial = 0x1A2B3C4D,
                   uint16_t bytes_per_sector = 512) {
        uint8_t* p = at(offset, 512);
        p[0] = 0xEB;
        p[1] = 0x52;
        p[2] = 0x90;
        put_text(offset + 3, "NTFS    ");
        put16(offset + 11, bytes_per_sector);
        at(offset + 13, 1)[0] = spc;
        at(offset + 21, 1)[0] = 0xF8;
        put64(offset + 40, total_sectors);
        put64(offset + 48, 4);
        put64(offset + 56, 2);
        at(offset + 64, 1)[0] = 0xF6;
        at(offset + 68, 1)[0] = 1;
        put64(offset + 72, serial);
        signature(offset);
    }
    void fat32_boot(uint64_t offset, uint32_t total_sectors, uint32_t serial = 0x12345678) {
        put_text(offset + 3, "mkfs.fat");
        put16(offset + 11, 512);
        at(offset + 13, 1)[0] = 1;
        put32(offset + 32, total_sectors);
        put16(offset + 40, 0x0003);
        put32(offset + 67, serial);
        put_text(offset + 82, "FAT32   ");
        signature(offset);
    }
    void fat16_boot(uint64_t offset, uint32_t total_sectors, uint32_t serial = 0x0BADF00D) {
        put_text(offset + 3, "mkfs.fat");
        put16(offset + 11, 512);
        at(offset + 13, 1)[0] = 4;
        put32(offset + 32, total_sectors);
        put32(offset + 39, serial);
        put_text(offset + 54, "FAT16   ");
        signature(offset);
    }
    // An ext superblock 1024 bytes into the volume.
    void ext_super(uint64_t offset, uint32_t blocks, uint32_t log_block_size, const std::string& name = "",
                   const std::string& mounted = "") {
        const uint64_t sb = offset + 1024;
        put32(sb + 4, blocks);
        put32(sb + 24, log_block_size);
        put16(sb + 56, 0xEF53);
        put32(sb + 104, 0xCAFEBABE);
        at(sb + 1024 - 1, 1);
        put_text(sb + 120, name);
        put_text(sb + 136, mounted);
    }
};

// A GPT disk of 512-byte sectors (or `sector` bytes): protective MBR, header
// at LBA 1 naming itself, `count` entries of 128 bytes from LBA 2.
struct gpt_entry_spec {
    std::string type_guid;
    std::string unique_guid;
    uint64_t first;
    uint64_t last;
    std::string name;
};

void write_gpt(image& img, const std::vector<gpt_entry_spec>& entries, uint32_t sector = 512, uint32_t count = 128,
               uint64_t disk_sectors = 0);

}  // namespace disk_test
