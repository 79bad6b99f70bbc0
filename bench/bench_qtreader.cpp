// The floor of a Qt program that reads a serial port: QSerialPort at 115200 8N1 on the port
// given, every byte read as it is announced and dropped, nothing shown. Runs until killed, as the
// peer programs of the reception benchmark do.
#include <QCoreApplication>
#include <QSerialPort>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_qtreader PORT\n");
        return 2;
    }
    QSerialPort port(QString::fromLocal8Bit(argv[1]));
    port.setBaudRate(115200);
    if (!port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "bench_qtreader: %s\n", qPrintable(port.errorString()));
        return 1;
    }
    QObject::connect(&port, &QSerialPort::readyRead, &port, [&port] { port.readAll(); });
    return app.exec();
}
