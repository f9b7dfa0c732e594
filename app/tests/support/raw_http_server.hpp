#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>

// A loopback server that answers every request with the same raw bytes, then ends the connection
// the way it is told: the shapes of broken replies that a well-behaved HTTP server never sends.
namespace oskel::testing {

class RawHttpServer final : public QTcpServer {
public:
    enum class End {
        close,  ///< an orderly close after the bytes
        reset,  ///< a reset (RST) after the bytes
    };

    RawHttpServer(QByteArray reply, End end) : _reply(std::move(reply)), _end(end) {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) serve(socket);
        });
    }

    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
    }
    int requestsSeen() const { return _requests; }

private:
    void serve(QTcpSocket* socket) {
        QPointer<QTcpSocket> connection(socket);
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, connection, received] {
            if (!connection) return;
            *received += connection->readAll();
            // The request's head is enough: every answer here is the same.
            if (!received->contains("\r\n\r\n") || received->isEmpty()) return;
            received->clear();
            ++_requests;
            connection->write(_reply);
            connection->flush();
            QTimer::singleShot(20, connection, [connection, end = _end] {
                if (!connection) return;
                if (end == End::reset) {
                    const linger hard{1, 0};
                    ::setsockopt(static_cast<int>(connection->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                                 sizeof hard);
                }
                connection->close();
            });
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QByteArray _reply;
    End _end;
    int _requests = 0;
};

}  // namespace oskel::testing
