// The program links only what a start needs: the HTTP client, the sign-in's HTTP server and the
// secret store come from a module loaded at their first use.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <elf.h>

#include <cstring>
#include <string>
#include <vector>

namespace oskel {
namespace {

/// The shared objects a 64-bit ELF file names as needed; empty when it is no such file.
std::vector<std::string> neededOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    const auto at = [&](std::size_t offset, std::size_t size) {
        return offset <= static_cast<std::size_t>(bytes.size()) && size <= static_cast<std::size_t>(bytes.size()) - offset;
    };
    Elf64_Ehdr header;
    if (!at(0, sizeof header)) return {};
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return {};
    const auto section = [&](std::size_t index) {
        Elf64_Shdr s{};
        const std::size_t offset = header.e_shoff + index * sizeof(Elf64_Shdr);
        if (index < header.e_shnum && at(offset, sizeof s)) std::memcpy(&s, bytes.data() + offset, sizeof s);
        return s;
    };
    std::vector<std::string> needed;
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC || !at(dynamic.sh_offset, dynamic.sh_size)) continue;
        const Elf64_Shdr strings = section(dynamic.sh_link);
        if (!at(strings.sh_offset, strings.sh_size)) continue;
        for (std::size_t e = 0; e + sizeof(Elf64_Dyn) <= dynamic.sh_size; e += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, bytes.data() + dynamic.sh_offset + e, sizeof entry);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag != DT_NEEDED || entry.d_un.d_val >= strings.sh_size) continue;
            const char* name = bytes.data() + strings.sh_offset + entry.d_un.d_val;
            needed.emplace_back(name, strnlen(name, strings.sh_size - entry.d_un.d_val));
        }
    }
    return needed;
}

TEST(StartLibraries, TheProgramNeedsNoHttpClientNorTheSignInServerNorTheSecretStore) {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/oskel");
    const std::vector<std::string> needed = neededOf(program);
    ASSERT_FALSE(needed.empty()) << program.toStdString();
    bool toolkit = false;
    for (const std::string& name : needed) {
        SCOPED_TRACE(name);
        toolkit = toolkit || name.starts_with("libQt6Widgets.so");
        // The network module brings Kerberos and the proxy resolver with it.
        EXPECT_FALSE(name.starts_with("libQt6Network.so"));
        EXPECT_FALSE(name.starts_with("libQCoro6Network.so"));
        EXPECT_FALSE(name.starts_with("libQt6HttpServer.so"));
        EXPECT_FALSE(name.starts_with("libQt6WebSockets.so"));
        EXPECT_FALSE(name.starts_with("libqt6keychain.so"));
    }
    EXPECT_TRUE(toolkit);  // the list is the program's own
    // The module they come from is built beside it.
    EXPECT_TRUE(QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/liboskel_wendrel_io.so")));
}

}  // namespace
}  // namespace oskel
