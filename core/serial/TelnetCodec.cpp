/*
 * Decodes telnet bytes with a state machine whose state lives in the codec, so a command cut
 * between two decode calls resumes where it stopped. Runs of data are handed on as slices of the
 * input, and only a subnegotiation's payload is gathered across calls in m_subPayload. The static
 * functions build the bytes to send for data, negotiations and subnegotiations.
 */
#include "core/serial/TelnetCodec.h"

#include <cstring>

namespace {

constexpr char kCarriageReturn = 13;
constexpr char kNul = 0;

bool isNegotiationVerb(char byte) {
    return byte == TelnetCodec::kWill || byte == TelnetCodec::kWont || byte == TelnetCodec::kDo ||
           byte == TelnetCodec::kDont;
}

} // namespace

void TelnetCodec::decode(QByteArrayView bytes, const Handler &handler) {
    qsizetype at = 0;
    const qsizetype end = bytes.size();
    while (at < end) {
        const char byte = bytes.at(at);
        switch (m_state) {
        case State::Data: {
            // The device's bytes go on in one run up to the next byte that means something.
            qsizetype runEnd = end;
            if (m_receivingBinary) {
                // In binary mode only IAC ends a run, so memchr finds it in one pass; the quint8
                // cast matches the 255 byte as memchr compares unsigned chars.
                const void *iac = std::memchr(bytes.data() + at, quint8(kIac), size_t(end - at));
                if (iac)
                    runEnd = static_cast<const char *>(iac) - bytes.data();
            } else {
                // Outside binary mode a CR also ends a run, because a NUL may follow it.
                runEnd = at;
                while (runEnd < end && bytes.at(runEnd) != kIac &&
                       bytes.at(runEnd) != kCarriageReturn)
                    ++runEnd;
            }
            // The CR stays in the run that is handed on, and the next byte is checked for a NUL.
            // An IAC is not handed on, and at skips past it below. For example, "ab\r\0c" gives
            // the data "ab\r", drops the NUL, then gives "c".
            if (runEnd < end && bytes.at(runEnd) == kCarriageReturn) {
                ++runEnd;
                m_state = State::CarriageReturn;
            } else if (runEnd < end) {
                m_state = State::Iac;
            }
            if (runEnd > at)
                handler.data(bytes.sliced(at, runEnd - at));
            // With no special byte in the rest, runEnd is end and the state stays Data.
            at = m_state == State::Iac ? runEnd + 1 : runEnd;
            continue;
        }
        case State::CarriageReturn:
            m_state = State::Data;
            // Only a NUL right after a CR is dropped; any other byte is read again in Data,
            // because at has not moved.
            if (byte == kNul)
                ++at;
            continue;
        case State::Iac:
            // IAC IAC is a literal 255, handed on as a one-byte slice of the input.
            if (byte == kIac) {
                handler.data(bytes.sliced(at, 1));
                m_state = State::Data;
            } else if (isNegotiationVerb(byte)) {
                m_verb = byte;
                m_state = State::Negotiation;
            } else if (byte == kSb) {
                m_state = State::SubOption;
            } else {
                // NOP, go-ahead, break and the like carry nothing for a serial line.
                m_state = State::Data;
            }
            break;
        case State::Negotiation:
            m_state = State::Data;
            handler.negotiation(m_verb, byte);
            break;
        case State::SubOption:
            // The byte right after SB is the option; each subnegotiation's payload starts empty.
            m_subOption = byte;
            m_subPayload.clear();
            m_state = State::SubData;
            break;
        case State::SubData:
            if (byte == kIac)
                m_state = State::SubIac;
            else
                m_subPayload.append(byte);
            break;
        case State::SubIac:
            if (byte == kIac) {
                m_subPayload.append(kIac);
                m_state = State::SubData;
                break;
            }
            // Any byte other than a second IAC ends the payload, which is handed on before that
            // byte is looked at.
            handler.subnegotiation(m_subOption, m_subPayload);
            m_subPayload.clear();
            // IAC SE ends it; a server that leaves out the SE sent another command instead.
            m_state = State::Iac;
            if (byte == kSe)
                m_state = State::Data;
            else
                continue;
            break;
        }
        ++at;
    }
}

QByteArray TelnetCodec::encodeData(QByteArrayView data, bool binary) {
    QByteArray encoded;
    // Reserves room for one doubled or added byte in 64, plus a little; more expansion than that
    // just grows the array.
    encoded.reserve(data.size() + data.size() / 64 + 16);
    for (const char byte : data) {
        encoded.append(byte);
        if (byte == kIac)
            encoded.append(kIac);
        else if (byte == kCarriageReturn && !binary)
            encoded.append(kNul);
    }
    return encoded;
}

QByteArray TelnetCodec::negotiation(char verb, char option) {
    // Verb and option are sent as given, with no check that the verb is a negotiation verb.
    const char command[] = {kIac, verb, option};
    return QByteArray(command, sizeof command);
}

QByteArray TelnetCodec::subnegotiation(char option, QByteArrayView payload) {
    const char start[] = {kIac, kSb, option};
    QByteArray encoded(start, sizeof start);
    for (const char byte : payload) {
        encoded.append(byte);
        if (byte == kIac)
            encoded.append(kIac);
    }
    // Payload bytes of 255 were doubled above; IAC SE closes the command, as decode expects.
    encoded.append(kIac);
    encoded.append(kSe);
    return encoded;
}
