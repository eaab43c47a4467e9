// The frame decoder fed any byte stream, cut into pieces of any size: it
// reads nothing outside what it was given, hands out only frames within the
// limit, each of which the encoder makes again byte for byte, and once it
// calls the stream malformed it stays so.

#include "FuzzSupport.h"

#include "protocol/QbpProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte gives the size of the pieces; 0 hands over all at once.
    const qsizetype piece = data[0] == 0 ? qsizetype(size) : qsizetype(data[0]);
    const QByteArray stream = Bytes(data + 1, size - 1);
    TQbpFrameDecoder decoder;
    QByteArray taken;
    bool malformed = false;
    for (qsizetype at = 0; at < stream.size() && !malformed; at += piece) {
        decoder.Append(stream.mid(at, piece));
        TQbpFrame frame;
        TQbpFrameDecoder::TStatus status;
        while ((status = decoder.Next(frame)) == TQbpFrameDecoder::FrameReady) {
            Require(frame.Body.size() < qsizetype(QbpMaxFrameLength), "a frame within the limit");
            taken += EncodeFrame(frame.Type, frame.Body);
        }
        malformed = status == TQbpFrameDecoder::Malformed;
    }
    Require(stream.startsWith(taken), "the frames taken are the stream's start, as sent");
    if (malformed) {
        decoder.Append(EncodeEvent({4, {}}));
        TQbpFrame frame;
        Require(decoder.Next(frame) == TQbpFrameDecoder::Malformed, "malformed for good");
    } else {
        Require(decoder.HasPartialFrame() == (taken.size() < stream.size()), "the rest waits as a partial frame");
    }
    return 0;
}
