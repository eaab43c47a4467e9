// The wire protocol shared by client and server: framing, the three frame
// bodies, argument sizes and the socket's place.

#include "protocol/QbpProtocol.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

namespace {

// Builds a bare frame header with no body: four length bytes, highest first, then the type byte.
// The tests of broken streams need it because it accepts lengths and types that a valid frame
// cannot have.
QByteArray Header(std::uint32_t length, std::uint8_t type)
{
    QByteArray bytes(4, '\0');
    // Each cast to char keeps just the low eight bits of the shifted value, so 65537 (0x00010001)
    // becomes 00 01 00 01.
    bytes[0] = char(length >> 24);
    bytes[1] = char(length >> 16);
    bytes[2] = char(length >> 8);
    bytes[3] = char(length);
    bytes.append(char(type));
    return bytes;
}

// Feeds the stream and collects frames until the decoder wants more or breaks.
QList<TQbpFrame> Drain(TQbpFrameDecoder& decoder, bool* malformed)
{
    QList<TQbpFrame> frames;
    TQbpFrame frame;
    // Declared outside the loop because the status that ended it is still needed: NeedMore leaves
    // *malformed false, Malformed sets it true. The flag is overwritten on every call, so a caller
    // that drains repeatedly has to check it each time.
    TQbpFrameDecoder::TStatus status;
    while ((status = decoder.Next(frame)) == TQbpFrameDecoder::FrameReady)
        frames << frame;
    *malformed = status == TQbpFrameDecoder::Malformed;
    return frames;
}

// Selects the encoder under test in encodersKeepTheLimit. The values travel through the data table
// as int, and EventEncoder is the one the switch there handles in its default branch.
enum TEncoder { FrameEncoder, CallEncoder, ResultEncoder, EventEncoder };

} // namespace

// Qt Test runs each private slot as a test and uses a slot ending in _data to fill the table for
// the test of the same name. The class has no members, so every test builds its own decoder and
// none depends on the order of the others.
class TestQbpProtocol : public QObject {
    Q_OBJECT
private slots:
    void framesSurviveAnySplit_data()
    {
        QTest::addColumn<int>("chunk");
        QTest::newRow("byte by byte") << 1;
        QTest::newRow("three bytes") << 3;
        // Four bytes is the length field alone, so the first piece ends just before the type byte
        // and the decoder has to keep a length whose frame has not begun to arrive.
        QTest::newRow("header size") << 4;
        // Larger than the whole stream, which is 310 + 7 + 18 + 6 = 341 bytes. mid() clips at the
        // end, so the loop runs once and all four frames come out of a single Append.
        QTest::newRow("all at once") << 100000;
    }
    void framesSurviveAnySplit()
    {
        QFETCH(int, chunk);
        // Zero bytes look like the start of a length field and like a string terminator. A decoder
        // that lost its place or stopped at a null would fail on this argument.
        QByteArray zeros(300, '\0');
        const QByteArray stream = EncodeCall({7, std::uint8_t(TQbpOperation::SendBlock), zeros})
                                + EncodeEvent({3, QByteArray("\x06", 1)})
                                + EncodeResult({9, true, QbpFalse, QByteArray("Fehler")})
                                + EncodeEvent({4, {}});
        TQbpFrameDecoder decoder;
        QList<TQbpFrame> frames;
        bool malformed = false;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            decoder.Append(stream.mid(at, chunk));
            frames += Drain(decoder, &malformed);
            // Checked inside the loop because the next Drain overwrites the flag.
            QVERIFY(!malformed);
        }
        QVERIFY(!decoder.HasPartialFrame());
        // A wrong count ends the test here, before the fixed indexes below could run past the end
        // of the list.
        QCOMPARE(frames.size(), 4);
        QCOMPARE(frames[0].Type, TQbpFrameType::Call);
        const auto call = DecodeCall(frames[0].Body);
        QVERIFY(call);
        QCOMPARE(call->Id, 7u);
        QCOMPARE(call->Operation, std::uint8_t(TQbpOperation::SendBlock));
        QCOMPARE(call->Argument, zeros);
        const auto reply = DecodeEvent(frames[1].Body);
        QVERIFY(reply);
        QCOMPARE(reply->DispatchId, 3);
        // The explicit length makes this one byte of data. The last event of the stream carries
        // none, and both forms must decode.
        QCOMPARE(reply->Data, QByteArray("\x06", 1));
        const auto result = DecodeResult(frames[2].Body);
        QVERIFY(result);
        QCOMPARE(result->Id, 9u);
        QVERIFY(result->Failed);
        QCOMPARE(result->Data, QByteArray("Fehler"));
        const auto timeOut = DecodeEvent(frames[3].Body);
        QVERIFY(timeOut);
        QCOMPARE(timeOut->DispatchId, 4);
        QVERIFY(timeOut->Data.isEmpty());
    }

    // The value crosses the wire in 16 bits and must come back signed. Read as unsigned, -1 would
    // return as 65535 and -32768 as 32768, which the comparison as int exposes.
    void resultValueKeepsItsSign_data()
    {
        QTest::addColumn<int>("value");
        QTest::newRow("true is -1") << int(QbpTrue);
        QTest::newRow("false") << int(QbpFalse);
        QTest::newRow("largest") << 32767;
        QTest::newRow("smallest") << -32768;
    }
    void resultValueKeepsItsSign()
    {
        QFETCH(int, value);
        TQbpFrameDecoder decoder;
        // An id with all 32 bits set shows that no byte of it is cut off or sign-extended on the
        // way.
        decoder.Append(EncodeResult({0xFFFFFFFFu, false, std::int16_t(value), {}}));
        TQbpFrame frame;
        QCOMPARE(decoder.Next(frame), TQbpFrameDecoder::FrameReady);
        const auto result = DecodeResult(frame.Body);
        QVERIFY(result);
        QCOMPARE(result->Id, 0xFFFFFFFFu);
        QCOMPARE(int(result->Value), value);
        QVERIFY(!result->Failed);
    }

    void malformedStreams_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("framesBefore");
        // The length counts the type byte, so even a frame with an empty body has length 1 and
        // zero can never be valid.
        QTest::newRow("length zero") << Header(0, 1) << 0;
        // The type is a valid one here, so the length alone must cause the refusal.
        // largestFrameIsTaken covers the other side of the boundary.
        QTest::newRow("one past the largest") << Header(QbpMaxFrameLength + 1, 1) << 0;
        QTest::newRow("huge length") << Header(0xFFFFFFFFu, 2) << 0;
        // Length 5 promises four body bytes that never come. The decoder has to refuse on the type
        // at once instead of waiting for them.
        QTest::newRow("type zero") << Header(5, 0) << 0;
        QTest::newRow("type four") << Header(5, 4) << 0;
        // Plus binds tighter than <<, so both pieces form one stream and the 1 is the second
        // column. The frame ahead of the bad header must still be delivered.
        QTest::newRow("good frame, then a bad one")
            << EncodeEvent({4, {}}) + Header(3, 9) << 1;
    }
    void malformedStreams()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, framesBefore);
        TQbpFrameDecoder decoder;
        decoder.Append(stream);
        bool malformed = false;
        QCOMPARE(Drain(decoder, &malformed).size(), framesBefore);
        QVERIFY(malformed);
        // Broken for good: even a good frame is not taken any more.
        decoder.Append(EncodeEvent({4, {}}));
        TQbpFrame frame;
        QCOMPARE(decoder.Next(frame), TQbpFrameDecoder::Malformed);
    }

    void largestFrameIsTaken()
    {
        TQbpFrameDecoder decoder;
        // One less than the limit because the type byte takes up one of the counted bytes.
        const QByteArray body(int(QbpMaxFrameLength) - 1, 'x');
        decoder.Append(EncodeFrame(TQbpFrameType::Event, body));
        TQbpFrame frame;
        QCOMPARE(decoder.Next(frame), TQbpFrameDecoder::FrameReady);
        QCOMPARE(frame.Body.size(), body.size());
    }

    // What the encoders make, the decoder takes: a frame one byte too long
    // is refused when it is made, on either side.
    void encodersKeepTheLimit_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("made");
        // Each limit is the largest frame length less the fixed bytes that it counts: 1 for the
        // type, plus 5 in a call (id and operation), 7 in a result (id, status, value) or 1 in an
        // event (dispatch id). With 65536 that leaves 65535, 65530, 65528 and 65534 bytes of
        // payload.
        QTest::newRow("frame body at the limit") << int(FrameEncoder) << int(QbpMaxFrameLength) - 1 << true;
        QTest::newRow("frame body one past") << int(FrameEncoder) << int(QbpMaxFrameLength) << false;
        QTest::newRow("call argument at the limit") << int(CallEncoder) << int(QbpMaxFrameLength) - 6 << true;
        QTest::newRow("call argument one past") << int(CallEncoder) << int(QbpMaxFrameLength) - 5 << false;
        QTest::newRow("result data at the limit") << int(ResultEncoder) << int(QbpMaxFrameLength) - 8 << true;
        QTest::newRow("result data one past") << int(ResultEncoder) << int(QbpMaxFrameLength) - 7 << false;
        QTest::newRow("event data at the limit") << int(EventEncoder) << int(QbpMaxFrameLength) - 2 << true;
        QTest::newRow("event data one past") << int(EventEncoder) << int(QbpMaxFrameLength) - 1 << false;
        QTest::newRow("an error text of 1 MiB") << int(ResultEncoder) << (1 << 20) << false;
    }
    void encodersKeepTheLimit()
    {
        QFETCH(int, kind);
        QFETCH(int, size);
        QFETCH(bool, made);
        const QByteArray payload(size, 'x');
        QByteArray frame;
        QString refusal;
        // An encoder that throws never reaches the assignment, so frame stays empty and refusal
        // holds the message. Exactly one of the two is filled, which the checks below rely on.
        try {
            switch (kind) {
            case FrameEncoder: frame = EncodeFrame(TQbpFrameType::Event, payload); break;
            case CallEncoder: frame = EncodeCall({1, std::uint8_t(TQbpOperation::SendBlock), payload}); break;
            case ResultEncoder: frame = EncodeResult({1, true, QbpFalse, payload}); break;
            default: frame = EncodeEvent({3, payload}); break;
            }
        } catch (const TQbpFrameTooLong& tooLong) {
            refusal = QString::fromUtf8(tooLong.what());
        }
        QCOMPARE(refusal.isEmpty(), made);
        if (!made) {
            QVERIFY(frame.isEmpty());
            // Compares just the end of the text, since the size named before it differs from row
            // to row.
            QVERIFY2(refusal.endsWith(QStringLiteral(" Bytes ist länger als die erlaubten 65536 Bytes")), qPrintable(refusal));
            return;
        }
        TQbpFrameDecoder decoder;
        decoder.Append(frame);
        TQbpFrame decoded;
        QCOMPARE(decoder.Next(decoded), TQbpFrameDecoder::FrameReady);
        // The five bytes outside the body are the four of the length and the one of the type.
        QCOMPARE(decoded.Body.size() + 5, frame.size());
    }

    void truncatedFrameWaits()
    {
        TQbpFrameDecoder decoder;
        // The frame has 11 bytes: 4 length, 1 type, 4 id, 1 operation and 1 argument. All but the
        // last go in first, so the header is complete and just the body is short.
        const QByteArray frame = EncodeCall({1, 3, QByteArray(1, '\0')});
        decoder.Append(frame.left(frame.size() - 1));
        TQbpFrame out;
        // Asking too early must not consume anything, or the one byte added below could not
        // complete the frame.
        QCOMPARE(decoder.Next(out), TQbpFrameDecoder::NeedMore);
        QVERIFY(decoder.HasPartialFrame());
        decoder.Append(frame.right(1));
        QCOMPARE(decoder.Next(out), TQbpFrameDecoder::FrameReady);
        QVERIFY(!decoder.HasPartialFrame());
    }

    void randomBytesNeverCrash()
    {
        // The fixed seed gives the same bytes in every run, so a failure can be repeated.
        QRandomGenerator random(4711);
        for (int round = 0; round < 2000; ++round) {
            // The upper bound is exclusive, giving 1 to 63 bytes, so inputs shorter than a header
            // occur too.
            QByteArray bytes(int(random.bounded(1, 64)), '\0');
            for (char& b : bytes)
                b = char(random.bounded(256));
            // Mostly small lengths, so that random bodies get decoded too.
            if (random.bounded(2) == 0 && bytes.size() >= 5) {
                // With the three high bytes cleared, the length is whatever random value 0 to 255
                // is left in bytes[3]. The type becomes 1, 2 or 3, since the upper bound 4 is
                // excluded. The size check above keeps index 4 inside the array.
                bytes[0] = bytes[1] = bytes[2] = 0;
                bytes[4] = char(random.bounded(1, 4));
            }
            TQbpFrameDecoder decoder;
            decoder.Append(bytes);
            TQbpFrame frame;
            while (decoder.Next(frame) == TQbpFrameDecoder::FrameReady) {
                // A frame spends five bytes on length and type, so a body as long as the input
                // would mean the decoder read past what it was given.
                QVERIFY(frame.Body.size() < bytes.size());
                // Every body goes to all three decoders whatever its type, because each must cope
                // with a body of the wrong shape. The results do not matter.
                DecodeCall(frame.Body);
                DecodeResult(frame.Body);
                DecodeEvent(frame.Body);
            }
        }
    }

    // The same bytes are offered to all three decoders. A call needs at least 5 bytes for id and
    // operation, a result 7 for id, status and value, and an event 1 for its dispatch id.
    void shortBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("call");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("event");
        QTest::newRow("empty") << QByteArray() << false << false << false;
        QTest::newRow("4 bytes") << QByteArray(4, '\1') << false << false << true;
        QTest::newRow("5 bytes") << QByteArray(5, '\1') << true << false << true;
        QTest::newRow("7 bytes, status 1") << QByteArray(7, '\1') << true << true << true;
        // Long enough for a result, but its status byte is 2 and gets refused, while the row above
        // with 1 passes.
        QTest::newRow("7 bytes, status 2") << QByteArray(7, '\2') << true << false << true;
    }
    void shortBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, call);
        QFETCH(bool, result);
        QFETCH(bool, event);
        QCOMPARE(DecodeCall(body).has_value(), call);
        QCOMPARE(DecodeResult(body).has_value(), result);
        QCOMPARE(DecodeEvent(body).has_value(), event);
    }

    void argumentSizes_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("fits");
        QTest::newRow("Hello, 2 bytes") << int(TQbpOperation::Hello) << 2 << true;
        QTest::newRow("Hello, 1 byte") << int(TQbpOperation::Hello) << 1 << false;
        QTest::newRow("SendCommand, 1 byte") << int(TQbpOperation::SendCommand) << 1 << true;
        QTest::newRow("SendCommand, none") << int(TQbpOperation::SendCommand) << 0 << false;
        QTest::newRow("OpenChannel, 2 bytes") << int(TQbpOperation::OpenChannel) << 2 << false;
        QTest::newRow("CloseChannel, none") << int(TQbpOperation::CloseChannel) << 0 << true;
        QTest::newRow("CloseChannel, 1 byte") << int(TQbpOperation::CloseChannel) << 1 << false;
        QTest::newRow("ShowConnectDialog, 1 byte") << int(TQbpOperation::ShowConnectDialog) << 1 << false;
        QTest::newRow("ShowConnectDialog, none") << int(TQbpOperation::ShowConnectDialog) << 0 << true;
        // Sixteen bytes are four 32-bit numbers, as WindowArgument writes them. The operation
        // takes either exactly that or nothing.
        QTest::newRow("ShowConnectDialog, a window") << int(TQbpOperation::ShowConnectDialog) << 16 << true;
        QTest::newRow("ShowConnectDialog, 17 bytes") << int(TQbpOperation::ShowConnectDialog) << 17 << false;
        QTest::newRow("SendBlock, empty") << int(TQbpOperation::SendBlock) << 0 << true;
        QTest::newRow("SendBlock, 300 bytes") << int(TQbpOperation::SendBlock) << 300 << true;
        // The server judges the name and answers, so no name keeps the connection.
        QTest::newRow("SaveRam, no name") << int(TQbpOperation::SaveRam) << 0 << true;
        QTest::newRow("LineState, 1 byte") << int(TQbpOperation::LineState) << 1 << false;
    }
    void argumentSizes()
    {
        QFETCH(int, operation);
        QFETCH(int, size);
        QFETCH(bool, fits);
        // Makes sure the table names a real operation before the size rule is judged.
        QVERIFY(IsKnownQbpOperation(std::uint8_t(operation)));
        QCOMPARE(QbpArgumentFits(TQbpOperation(operation), QByteArray(size, 'a')), fits);
    }

    // The client's window that the server's dialog keeps clear of.
    void windowArgument_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<bool>("valid");
        QTest::newRow("the design's window") << QRect(21, 100, 629, 311) << true;
        QTest::newRow("left of the primary screen") << QRect(-1900, -40, 800, 600) << true;
        // Near the ends of the int range, yet the far corner still fits: 2147483000 + 400 - 1 is
        // 2147483399, below 2147483647. QRect stores corners, so a larger height could overflow.
        QTest::newRow("far out") << QRect(-2147483647, 2147483000, 600, 400) << true;
        QTest::newRow("no width") << QRect(10, 10, 0, 300) << false;
        QTest::newRow("no height") << QRect(10, 10, 300, 0) << false;
    }
    void windowArgument()
    {
        QFETCH(QRect, window);
        QFETCH(bool, valid);
        const QByteArray argument = WindowArgument(window);
        QCOMPARE(argument.size(), QbpWindowArgumentLength);
        // Checks the size and not the content: a window without width passes here as well and is
        // refused by DecodeWindowArgument further down.
        QVERIFY(QbpArgumentFits(TQbpOperation::ShowConnectDialog, argument));
        const std::optional<QRect> decoded = DecodeWindowArgument(argument);
        QCOMPARE(decoded.has_value(), valid);
        // An empty optional must not be dereferenced, so the rectangle is compared just for the
        // valid rows.
        if (valid)
            QCOMPARE(*decoded, window);
        QVERIFY(!DecodeWindowArgument(argument.left(15)));
        QVERIFY(!DecodeWindowArgument(QByteArray()));
    }
    void windowArgumentBytes()
    {
        // Left, top, width, height, big-endian, a negative one in two's complement.
        QCOMPARE(WindowArgument(QRect(21, 100, 629, 311)).toHex(), QByteArray("00000015000000640000027500000137"));
        QCOMPARE(WindowArgument(QRect(-2, 0, 1, 1)).toHex(), QByteArray("fffffffe000000000000000100000001"));
    }

    // A queued block says first whether it begins a new turn: 1 or 0.
    void queueBlockArgument()
    {
        // The flag goes in front and the block follows unchanged, so six bytes become seven.
        QCOMPARE(QueueBlockArgument(QByteArray::fromHex("1201000800AA"), true), QByteArray::fromHex("011201000800AA"));
        QCOMPARE(QueueBlockArgument(QByteArray::fromHex("12"), false), QByteArray::fromHex("0012"));
        QVERIFY(QbpArgumentFits(TQbpOperation::QueueBlock, QByteArray::fromHex("0012")));
        // The flag alone is enough, as the block behind it may be empty. Without the flag, or with
        // a value other than 0 or 1 such as 02, the argument is refused.
        QVERIFY(QbpArgumentFits(TQbpOperation::QueueBlock, QByteArray::fromHex("01")));
        QVERIFY(!QbpArgumentFits(TQbpOperation::QueueBlock, QByteArray()));
        QVERIFY(!QbpArgumentFits(TQbpOperation::QueueBlock, QByteArray::fromHex("0212")));
        QVERIFY(QbpArgumentFits(TQbpOperation::DropQueued, QByteArray()));
        QVERIFY(!QbpArgumentFits(TQbpOperation::DropQueued, QByteArray::fromHex("00")));
    }

    void unknownOperations()
    {
        for (int code : {6, 15, 26, 255})
            QVERIFY2(!IsKnownQbpOperation(std::uint8_t(code)), qPrintable(QString::number(code)));
        QCOMPARE(QbpOperationName(std::uint8_t(TQbpOperation::SendBlock)), QStringLiteral("Block senden"));
        // A code without a name of its own is shown by its number, so a message can still tell
        // which one came.
        QCOMPARE(QbpOperationName(200), QStringLiteral("Operation 200"));
    }

    void socketLivesInPrivateFolder()
    {
        // A bare name is placed in a folder and given the ending .socket. An absolute path, as at
        // the end of this test, comes back unchanged.
        const QString socket = QbpSocketName(QStringLiteral("tst-name"));
        QVERIFY(socket.endsWith(QStringLiteral("/tst-name.socket")));
        const QFileInfo folder(QFileInfo(socket).absolutePath());
        // The folder has to exist once the name has been returned.
        QVERIFY(folder.isDir());
        // The mask keeps the group and other bits, and none of them may be set. The owner's bits
        // are left out of the comparison.
        QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                         | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
        QCOMPARE(QbpSocketName(QStringLiteral("/tmp/elsewhere.sock")), QStringLiteral("/tmp/elsewhere.sock"));
    }
};

// Runs without a GUI application, so no display is needed; QRect belongs to QtCore. The moc
// include below is required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestQbpProtocol)
#include "tst_QbpProtocol.moc"
