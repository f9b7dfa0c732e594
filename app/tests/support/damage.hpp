#pragma once

#include <random>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

// The ways a stored file is damaged in tests: a flipped bit, cut in half, emptied, overwritten with noise.
namespace oskel::testing {

enum class Damage { flip, cut, empty, random };

inline const std::vector<std::pair<Damage, const char*>> kDamages = {
    {Damage::flip, "flip"}, {Damage::cut, "cut"}, {Damage::empty, "empty"}, {Damage::random, "random"}};

inline void damageFile(const QString& path, Damage damage) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QByteArray bytes = file.readAll();
    file.close();
    ASSERT_FALSE(bytes.isEmpty());
    switch (damage) {
        case Damage::flip: bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20); break;
        case Damage::cut: bytes.truncate(bytes.size() / 2); break;
        case Damage::empty: bytes.clear(); break;
        case Damage::random: {
            std::mt19937 noise(79);
            for (char& byte : bytes) byte = static_cast<char>(noise() & 0xff);
            break;
        }
    }
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

}  // namespace oskel::testing
