/*
 * Numbers and encodes outgoing calls and sorts the frames that come back. Call and Post draw ids
 * from one counter, so a result's id tells whether it belongs to the awaited call or a posted one.
 * Take feeds the decoder and files each frame into Awaited or Incoming; results that match neither
 * are dropped.
 */
#include "protocol/QbpCaller.h"

QByteArray TQbpCaller::Call(TQbpOperation operation, const QByteArray& argument)
{
    const std::uint32_t id = NextId++;
    const QByteArray frame = EncodeCall({id, std::uint8_t(operation), argument});
    // Set only after encoding, so a throw leaves the earlier awaited call in place, though the id
    // is spent.
    AwaitedId = id;
    Awaited.reset();
    return frame;
}

QByteArray TQbpCaller::Post(TQbpOperation operation, const QByteArray& argument)
{
    const std::uint32_t id = NextId++;
    const QByteArray frame = EncodeCall({id, std::uint8_t(operation), argument});
    Posted.emplace(id, std::uint8_t(operation));
    return frame;
}

bool TQbpCaller::Take(const QByteArray& bytes)
{
    Decoder.Append(bytes);
    TQbpFrame frame;
    while (!IsBroken) {
        const TQbpFrameDecoder::TStatus status = Decoder.Next(frame);
        if (status == TQbpFrameDecoder::NeedMore)
            break;
        if (status == TQbpFrameDecoder::Malformed) {
            IsBroken = true;
        } else if (frame.Type == TQbpFrameType::Result) {
            const std::optional<TQbpResult> result = DecodeResult(frame.Body);
            IsBroken = !result;
            // Id 0 means that nothing is awaited, as NextId starts at 1.
            if (result && AwaitedId != 0 && result->Id == AwaitedId)
                Awaited = result;
            if (const auto posted = result ? Posted.find(result->Id) : Posted.end(); posted != Posted.end()) {
                Incoming.push_back({std::nullopt, result->Id, TQbpOperation(posted->second), *result});
                Posted.erase(posted);
            }
        } else if (frame.Type == TQbpFrameType::Event) {
            const std::optional<TQbpEvent> event = DecodeEvent(frame.Body);
            IsBroken = !event;
            // For an event, id and operation are mere fillers.
            if (event)
                Incoming.push_back({event, 0, TQbpOperation::Hello, {}});
        } else {
            IsBroken = true; // a server makes no calls
        }
    }
    return !IsBroken;
}

std::optional<TQbpResult> TQbpCaller::TakeResult()
{
    std::optional<TQbpResult> result;
    result.swap(Awaited);
    // Once taken, a repeated result with this id no longer matches.
    if (result)
        AwaitedId = 0;
    return result;
}

QString QbpCallErrorText(TQbpOperation operation, const QString& reason)
{
    return QStringLiteral("%1 (%2)").arg(reason, QbpOperationName(std::uint8_t(operation)));
}
