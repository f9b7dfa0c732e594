// The tests' Wendrel server on its own, for trying sync by hand with several app instances:
//   oskel_wendrel_test_server [--account e-mail:password[:name]]... [--dump FOLDER]
// It listens on a free loopback port and prints its origin (give it to the account sheet's "Wendrel server" field) and, with --dump,
// writes each board's document to FOLDER/<id>.doc every second (decoded when it is Base64), so typed
// words can be searched for with grep.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <string>

#include "support/wendrel_test_server.hpp"

namespace {

void dumpBoards(const oskel::testing::WendrelTestServer& server, const QString& folder) {
    QDir().mkpath(folder);
    for (const auto& [id, board] : server.boards()) {
        const QByteArray doc = QByteArray::fromStdString(board.doc);
        auto decoded = QByteArray::fromBase64Encoding(doc, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            decoded = QByteArray::fromBase64Encoding(doc, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        QFile file(folder + QLatin1Char('/') + QString::fromStdString(id) + QStringLiteral(".doc"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) continue;
        file.write("title: " + QByteArray::fromStdString(board.title) + "\nrevision: " +
                   QByteArray::fromStdString(board.revision) + "\n");
        file.write(decoded ? *decoded : doc);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString dump;
    QStringList accounts;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--account")) accounts << args[i + 1];
        else if (args[i] == QLatin1String("--dump")) dump = args[i + 1];
        else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(args[i]));
            return 2;
        }
    }
    // Serves the app slug the account sheet offers, so the sheet's defaults reach it.
    oskel::testing::WendrelTestServer server(QStringLiteral("oskel"));
    for (const QString& account : accounts) {
        const QStringList parts = account.split(QLatin1Char(':'));
        if (parts.size() < 2) {
            std::fprintf(stderr, "an account is e-mail:password[:name]\n");
            return 2;
        }
        server.addAccount(parts[0].toStdString(), parts[1].toStdString(),
                          parts.size() > 2 ? parts[2].toStdString() : std::string());
    }
    std::printf("%s\n", qPrintable(server.origin().toString()));
    std::fflush(stdout);
    QTimer dumping;
    if (!dump.isEmpty()) {
        QObject::connect(&dumping, &QTimer::timeout, [&] { dumpBoards(server, dump); });
        dumping.start(1000);
    }
    return app.exec();
}
