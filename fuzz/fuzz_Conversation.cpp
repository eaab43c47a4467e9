// The conversation with the telephone driven only through its requests and
// the events of a link played in-process, in any order the input chooses,
// with the questions answered by the input too: at once, later (after
// further events), or never; also by ending the work, the server or
// starting another request while a question is open. After every step it
// checks what must always hold:
// - each piece of work is told ended once, and only work that was started;
// - an upload that ends as done had every byte acknowledged, in order, at
//   its address (a block sent twice only after a time-out), whether its
//   blocks went one at a time or many were queued at once;
// - the telephone sees no queued block after a refused or unanswered one,
//   unless it begins a new turn (the block sent again on Retry);
// - an answer or a time-out ends only the work of the request it answers,
//   and makes only that work send;
// - idle with nothing awaited holds no channel;
// - no question stays open about work that has ended, and an answer to a
//   question that is not open changes nothing.
// And what the user and the telephone see:
// - Yes to the question about the transmitter at closing sends only its
//   switch-off (0x0E), No and Cancel send nothing;
// - after the server's end nothing is sent until the user asks anew;
// - an upload whose every byte the telephone acknowledged ends done, and
//   every end of an upload carries the figure the telephone acknowledged;
// - no block of an ended upload reaches the telephone after its end.
//
// Input: the first byte chooses how many blocks may be on their way at once
// (1, 2, 4 or 8); then a byte per step choosing the step, some steps followed
// by a byte of their own (a size, a reply's length and bytes); questions take
// the next byte.

#include "FuzzSupport.h"
#include "FakeDeviceLink.h"

#include "device/Conversation.h"
#include "rules/ProgramImage.h"
#include "rules/RadioBlocks.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <map>
#include <set>

namespace {

struct TInput {
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t At = 0;
    bool More() const { return At < Size; }
    std::uint8_t Next() { return At < Size ? Data[At++] : 0; }
};

struct TUploadStart {
    std::size_t FirstSent = 0;
    TByteArray Image;
};

std::int32_t BlockAddress(const QByteArray& block)
{
    return (std::uint8_t(block[2]) << 16) | (std::uint8_t(block[3]) << 8) | std::uint8_t(block[4]);
}

bool ReachedTheTelephone(const TFakeDeviceLink::TSent& sent)
{
    return sent.Answer == TFakeDeviceLink::TSent::Replied || sent.Answer == TFakeDeviceLink::TSent::TimedOut;
}

// The blocks the telephone got since the upload began carry its image whole
// and in order, each acknowledged; a block comes again only after its time-out.
void RequireWholeImage(const TFakeDeviceLink& link, const TUploadStart& upload)
{
    std::int32_t address = ProgramBaseAddress;
    const TFakeDeviceLink::TSent* previous = nullptr;
    for (std::size_t i = upload.FirstSent; i < link.Sent.size(); ++i) {
        const TFakeDeviceLink::TSent& sent = link.Sent[i];
        if (!sent.Bytes.startsWith('\x12') || !ReachedTheTelephone(sent))
            continue;
        if (previous && previous->Bytes == sent.Bytes) {
            Require(previous->Answer == TFakeDeviceLink::TSent::TimedOut, "a block sent again only after its time-out");
        } else {
            Require(!previous || (previous->Answer == TFakeDeviceLink::TSent::Replied
                                  && previous->Reply.startsWith(char(ACK))),
                    "the next block only after the one before was acknowledged");
            Require(BlockAddress(sent.Bytes) == address, "blocks in order, at their address");
            const qint64 offset = address - ProgramBaseAddress;
            const qint64 length = sent.Bytes.size() - 5;
            Require(offset + length <= qint64(upload.Image.size()), "no block beyond the image");
            Require(std::equal(upload.Image.begin() + offset, upload.Image.begin() + offset + length,
                               reinterpret_cast<const std::uint8_t*>(sent.Bytes.constData()) + 5),
                    "the image's bytes");
            address += std::int32_t(length);
        }
        previous = &sent;
    }
    Require(address == ProgramBaseAddress + std::int32_t(upload.Image.size()), "the whole image sent");
    Require(previous && previous->Answer == TFakeDeviceLink::TSent::Replied && previous->Reply.startsWith(char(ACK)),
            "the last block acknowledged");
}

// The bytes of an upload's image that the telephone acknowledged, from the
// start on.
qint64 AcknowledgedOf(const TFakeDeviceLink& link, std::uint64_t work)
{
    qint64 acknowledged = 0;
    for (const TFakeDeviceLink::TSent& sent : link.Sent)
        if (sent.Tag == work && sent.Bytes.startsWith('\x12') && sent.Bytes.size() >= 5
            && sent.Answer == TFakeDeviceLink::TSent::Replied && sent.Reply.startsWith(char(ACK)))
            acknowledged = std::max<qint64>(acknowledged, BlockAddress(sent.Bytes) - ProgramBaseAddress
                                                              + sent.Bytes.size() - 5);
    return acknowledged;
}

// No queued block reaches the telephone after a refused or unanswered one,
// unless it begins a new turn.
void RequireGate(const TFakeDeviceLink& link)
{
    bool broken = false;
    for (const TFakeDeviceLink::TSent& sent : link.Sent) {
        if (!sent.Queued || !ReachedTheTelephone(sent))
            continue;
        Require(!broken || sent.BeginsTurn, "no queued block after a refused or unanswered one");
        broken = sent.Answer == TFakeDeviceLink::TSent::TimedOut || !sent.Reply.startsWith(char(ACK));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static int argc = 1;
    static char name[] = "fuzz_Conversation";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TInput input{data, size};
    TFakeDeviceLink link;
    link.InFlight = 1 << (input.Next() % 4);
    TConversation conversation(&link);
    link.Tag = [&conversation] { return conversation.CurrentWork(); };

    std::map<std::uint64_t, TWorkKind> started;
    std::set<std::uint64_t> ended;
    std::map<std::uint64_t, TUploadStart> uploads;
    std::vector<TWorkEnd> endsInStep;
    bool intervened = false; // a question's answer ended or started work
    bool closeFailed = false;
    int depth = 0;
    // Since the server's end, while the user has asked for nothing: what had been sent by then.
    std::optional<std::size_t> sentAtServerEnd;
    bool inRequest = false;
    // Blocks of ended uploads that had not reached the telephone at their end.
    std::set<std::size_t> blocksOfEndedUploads;

    QObject::connect(&conversation, &TConversation::Started, [&](std::uint64_t work, TWorkKind kind) {
        Require(!started.count(work), "a new number for each work");
        started[work] = kind;
        if (kind == TWorkKind::Upload)
            uploads[work] = {link.Sent.size(), {}};
    });
    // An upload's image, once it has begun (it may wait for the one before to end).
    QObject::connect(&conversation, &TConversation::UploadChanged, [&] {
        const auto current = uploads.find(conversation.CurrentWork());
        if (current != uploads.end() && current->second.Image.empty())
            current->second.Image = conversation.UploadState().Image;
    });
    QObject::connect(&conversation, &TConversation::Ended, [&](const TWorkEnd& end) {
        Require(started.count(end.Work) == 1, "only work that was started ends");
        Require(ended.insert(end.Work).second, "each work ends once");
        Require(started[end.Work] == end.WorkKind, "the end names its work's kind");
        endsInStep.push_back(end);
        if (end.WorkKind != TWorkKind::Upload)
            return;
        if (end.Kind == TWorkEnd::Done)
            RequireWholeImage(link, uploads[end.Work]);
        const qint64 acknowledged = AcknowledgedOf(link, end.Work);
        const qint64 size = qint64(uploads[end.Work].Image.size());
        if (size > 0 && acknowledged == size)
            Require(end.Kind == TWorkEnd::Done, "an upload acknowledged whole ends done");
        const bool blocksWent = std::any_of(link.Sent.begin() + std::ptrdiff_t(uploads[end.Work].FirstSent),
                                            link.Sent.end(), [&end](const TFakeDeviceLink::TSent& sent) {
                                                return sent.Tag == end.Work && sent.Bytes.startsWith('\x12');
                                            });
        if (blocksWent) {
            Require(conversation.AcknowledgedBytes() == acknowledged, "the upload's figure is what the telephone took");
            if (!end.Text.isEmpty())
                Require(end.Text.contains(QString::number(acknowledged)), "the end told carries the figure");
        }
        for (std::size_t i = 0; i < link.Sent.size(); ++i)
            if (link.Sent[i].Tag == end.Work && link.Sent[i].Bytes.startsWith('\x12')
                && link.Sent[i].Answer == TFakeDeviceLink::TSent::Waiting)
                blocksOfEndedUploads.insert(i);
    });

    std::function<void(std::uint8_t)> request;
    const auto answerOf = [](std::uint8_t byte) {
        return byte % 3 == 0 ? TAnswer::No : byte % 3 == 1 ? TAnswer::Yes : TAnswer::Cancel;
    };
    const auto aboutWork = [](const TQuestion& question) {
        return question.Kind == TQuestion::ChannelTaken || question.Kind == TQuestion::NoAnswer
            || question.Kind == TQuestion::WrongDevice;
    };
    std::uint64_t lastAsked = 0;
    // The answer to the question open, and what it sent.
    const auto answerQuestion = [&](const TQuestion& question, TAnswer given) {
        const bool open = conversation.OpenQuestion() && conversation.OpenQuestion()->Id == question.Id;
        // An answer to the question shown is the user's word.
        if (open)
            sentAtServerEnd.reset();
        const std::size_t sentBefore = link.Sent.size();
        const std::uint64_t askedBefore = lastAsked;
        conversation.Answer(question.Id, given);
        // A question shown next may have been answered meanwhile, and sent its own.
        if (!open || question.Kind != TQuestion::TransmitterOn || lastAsked != askedBefore)
            return;
        for (std::size_t i = sentBefore; i < link.Sent.size(); ++i)
            Require(given == TAnswer::Yes && link.Sent[i].Command
                        && link.Sent[i].Bytes == QByteArray(1, char(TransmitterOffCommand)),
                    "the transmitter question's Yes sends only the switch-off, No and Cancel nothing");
    };
    QObject::connect(&conversation, &TConversation::Asked, [&](const TQuestion& question) {
        Require(question.Id > lastAsked, "a new number for each question");
        lastAsked = question.Id;
        if (aboutWork(question))
            Require(conversation.Phase() == TPhase::Asking && conversation.CurrentWork() != 0
                        && !ended.count(conversation.CurrentWork()),
                    "no question about work that has ended");
        if (question.Kind == TQuestion::EndUpload)
            Require(conversation.UploadUnderWay(), "no question about an upload that has ended");
        const std::uint8_t answer = input.Next();
        switch (answer % 8) {
        case 0: case 1: // later, or never
            return;
        case 2:
            intervened = true;
            conversation.Cancel();
            break;
        case 3:
            intervened = true;
            link.Quit();
            // A request asked meanwhile goes on: it is the user's.
            if (!inRequest)
                sentAtServerEnd = sentAtServerEnd.value_or(link.Sent.size());
            break;
        case 4:
            if (depth > 1)
                break;
            intervened = true;
            ++depth;
            request(input.Next());
            --depth;
            break;
        case 5:
            intervened = true;
            link.TakenChannels.insert(answer & 0x08 ? 3 : 0);
            break;
        default:
            // Retry, Ignore or Abort act on the question's own work; the
            // answer to a question about a request starts or ends other work.
            if (!aboutWork(question))
                intervened = true;
            break;
        }
        answerQuestion(question, answerOf(answer >> 4));
    });

    request = [&](std::uint8_t which) {
        sentAtServerEnd.reset();
        const bool outer = !inRequest;
        inRequest = true;
        const auto over = qScopeGuard([&] { inRequest = !outer; });
        {
            switch (which % 10) {
            case 0: {
                const int bytes = 1 + input.Next() * 5;
                TByteArray image(static_cast<std::size_t>(bytes));
                for (int i = 0; i < bytes; ++i)
                    image[std::size_t(i)] = std::uint8_t(i * 31 + bytes);
                conversation.StartUpload(image, ProgramMemoryType);
                // The image of the upload that just began, if one did.
                const auto current = uploads.find(conversation.CurrentWork());
                if (current != uploads.end() && current->second.Image.empty())
                    current->second.Image = image;
                break;
            }
            case 1: conversation.Run(); break;
            case 2: conversation.Reset(); break;
            case 3: conversation.PowerOff(); break;
            case 4: conversation.Radio(QByteArray::fromHex("1107"), QStringLiteral("Stelle Ausgangsleistung ein...")); break;
            case 5: conversation.SwitchTransmitter(); break;
            case 6: conversation.Cancel(); break;
            case 7: conversation.NewImage(); break;
            case 8: conversation.Close(); break;
            default: {
                // An answer to the question open, late; or to one gone or never asked.
                const std::uint8_t answer = input.Next();
                const std::optional<TQuestion> open = conversation.OpenQuestion();
                if (open && (answer & 0x80) == 0) {
                    answerQuestion(*open, answerOf(answer));
                    break;
                }
                const std::uint64_t stale = answer % (lastAsked + 2);
                if (open && stale == open->Id)
                    break;
                const TPhase phase = conversation.Phase();
                const std::uint64_t work = conversation.CurrentWork();
                const std::size_t sent = link.Sent.size();
                conversation.Answer(stale, answerOf(answer));
                Require(phase == conversation.Phase() && work == conversation.CurrentWork() && sent == link.Sent.size(),
                        "an answer to a question not open changes nothing");
                break;
            }
            }
        }
    };

    while (input.More()) {
        const std::uint8_t step = input.Next();
        endsInStep.clear();
        intervened = false;
        const std::size_t sentBefore = link.Sent.size();
        // The request that the telephone answers next: drops in front of it are told first.
        std::optional<std::size_t> answered;
        for (const std::size_t pending : link.Pending())
            if (link.Sent[pending].Answer != TFakeDeviceLink::TSent::ToDrop) {
                answered = pending;
                break;
            }
        // A request the user made while an upload ran waits for its end (asked
        // about, or asked and awaiting the blocks on their way), and goes on
        // when the answer that ends the upload comes.
        const std::optional<TQuestion> asked = conversation.OpenQuestion();
        const bool waiting = (asked && !aboutWork(*asked)) || conversation.RequestWaitsForUploadEnd();
        bool answering = false;
        switch (step % 16) {
        case 0: case 1: case 2: request(input.Next()); break;
        case 3: answering = link.Reply(QByteArray("\x06\x01" "455" "0001", 9)); break;
        case 4: answering = link.Reply(QByteArray("\x06\x01" "456", 5)); break;
        case 5: case 6: case 7: answering = link.Reply(QByteArray(1, char(ACK))); break;
        case 8: answering = link.Reply(QByteArray(1, '\x15')); break;
        case 9: {
            const std::size_t length = std::min<std::size_t>(input.Next() % 8, size - std::min(size, input.At));
            answering = link.Reply(Bytes(data + input.At, length));
            input.At += length;
            break;
        }
        case 10: case 11: answering = link.Silence(); break;
        case 12:
        case 13:
            if (link.Connected())
                sentAtServerEnd = sentAtServerEnd.value_or(link.Sent.size());
            step % 16 == 12 ? link.Quit() : link.Lose();
            break;
        case 14: {
            const std::uint8_t what = input.Next();
            if (what & 1)
                link.TakenChannels.erase(what & 2 ? 3 : 0);
            else
                link.TakenChannels.insert(what & 2 ? 3 : 0);
            if (what & 4)
                link.Reachable = !link.Reachable;
            if (what & 8) {
                link.CloseFails = !link.CloseFails;
                closeFailed = true;
            }
            if (what & 16)
                link.QuitOnNextCall = !link.QuitOnNextCall;
            if (what & 32)
                link.HearQuit();
            break;
        }
        default:
            // The drops that wait in front of the next answer, told without it.
            if (step & 0x10)
                link.TellDrops();
            else
                conversation.Receive(QVariant(int(step)));
            break;
        }
        // What the server says of calls comes after the step.
        link.Flush();
        RequireGate(link);
        if (sentAtServerEnd)
            Require(link.Sent.size() == *sentAtServerEnd, "nothing is sent after the server's end until the user asks");
        for (const std::size_t block : blocksOfEndedUploads)
            Require(!ReachedTheTelephone(link.Sent[block]), "no block of an ended upload reaches the telephone");
        // An answer or a time-out ends only its own work, and only its work
        // sends; a server that ends meanwhile ends all.
        if (answering && answered && !intervened && !waiting && !link.QuitAnnounced()) {
            const std::uint64_t owner = link.Sent[*answered].Tag;
            for (const TWorkEnd& end : endsInStep)
                Require(end.Work == owner, "an answer ends only its own work");
            for (std::size_t i = sentBefore; i < link.Sent.size(); ++i)
                Require(link.Sent[i].Tag == owner, "an answer makes only its own work send");
        }
        if (conversation.Phase() == TPhase::Idle && !conversation.Awaiting() && link.Connected() && !closeFailed)
            Require(link.Channel == -1, "idle with nothing awaited holds no channel");
        // (Or for the line's state to say below it, which a server that
        // vanished while it was asked never sends: its end is still to come.)
        if (conversation.Phase() == TPhase::Asking)
            Require(conversation.OpenQuestion().has_value() || link.QuitAnnounced(),
                    "a work waits only for a question shown");
        if (const std::optional<TQuestion> open = conversation.OpenQuestion()) {
            if (aboutWork(*open))
                Require(conversation.Phase() == TPhase::Asking && !ended.count(conversation.CurrentWork()),
                        "no question stays open about work that has ended");
            if (open->Kind == TQuestion::EndUpload)
                Require(conversation.UploadUnderWay(), "no question stays open about an upload that has ended");
        }
    }

    link.CloseFails = false;
    link.QuitOnNextCall = false;
    link.HearQuit();
    conversation.Cancel();
    link.Flush();
    // A cancelled upload awaits the answers of its blocks on their way.
    for (int i = 0; conversation.Phase() == TPhase::Stopping && i < 1000; ++i) {
        if (!link.Silence())
            link.TellDrops();
        link.Flush();
    }
    RequireGate(link);
    Require(conversation.Phase() == TPhase::Idle && !conversation.Awaiting(), "cancel leaves nothing under way");
    for (const auto& [work, kind] : started)
        Require(ended.count(work) == 1, "every work started has ended");
    return 0;
}
