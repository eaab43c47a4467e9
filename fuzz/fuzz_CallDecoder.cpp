// A frame body decoded as a call, a result and an event: bodies too short
// for the fixed fields give nothing, and whatever is decoded encodes again
// to the same frame.

#include "FuzzSupport.h"

#include "protocol/QbpProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body = Bytes(data, size);
    if (body.size() >= qsizetype(QbpMaxFrameLength))
        return 0;

    const std::optional<TQbpCall> call = DecodeCall(body);
    Require(call.has_value() == (body.size() >= 5), "a call needs its id and operation");
    if (call)
        Require(EncodeCall(*call) == EncodeFrame(TQbpFrameType::Call, body), "a call encodes as it came");

    const std::optional<TQbpResult> result = DecodeResult(body);
    if (result)
        Require(EncodeResult(*result) == EncodeFrame(TQbpFrameType::Result, body), "a result encodes as it came");
    else
        Require(body.size() < 7 || std::uint8_t(body.at(4)) > 1, "a result is refused only for its size or status");

    const std::optional<TQbpEvent> event = DecodeEvent(body);
    Require(event.has_value() == !body.isEmpty(), "an event needs its dispatch id");
    if (event)
        Require(EncodeEvent(*event) == EncodeFrame(TQbpFrameType::Event, body), "an event encodes as it came");
    return 0;
}
