// The loader's reply handling fed reply blocks of any bytes in every
// OperationState, through the link's OnReceive as the server would send
// them, with the link not connected: whatever a handler then tries on the
// link fails and is reported in a box. Nothing may crash; every box is
// answered with one of its buttons, chosen by the input.
//
// Input: records of a state byte (any value, also none of the states), a
// byte that chooses the answer to boxes, a length byte and that many bytes
// of the reply block.

#include "FuzzSupport.h"

#include "app/K7MemLoad.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace {

TK7MemLoaderFm* Window = nullptr;
std::uint8_t Answer = 0;

// Clicks one of the box's visible buttons, or closes whatever else is modal.
void AnswerModal()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        QList<QAbstractButton*> visible;
        for (QAbstractButton* button : box->buttons())
            if (button->isVisibleTo(box))
                visible << button;
        if (!visible.isEmpty()) {
            visible.at(Answer % visible.size())->click();
            return;
        }
    }
    modal->close();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_ReplyHandling";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    Window = new TK7MemLoaderFm;
    // A server that is not there, and none started in its place.
    Window->QBP->ConnectKind = ckRunningInstance;
    Window->QBP->ServerName = QStringLiteral("/nonexistent/qbp-fuzz.socket");
    // A program to upload, so that an acknowledged block leads to the next.
    TByteArray image(1000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = std::uint8_t(i < 6 ? "SK7PRG"[i] : i);
    Window->ProgramBlock->Data = image;
    Window->ProgramBlock->EndAddress = Window->ProgramBlock->BaseAddress + std::int32_t(image.size());
    auto* answerer = new QTimer(Window);
    QObject::connect(answerer, &QTimer::timeout, AnswerModal);
    answerer->start(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Window->Conversation->UploadAddress = 0;
    Window->Conversation->ReplyBuffer.fill(0);
    Window->Conversation->ReplyLength = 0;
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::uint8_t state = data[at];
        Answer = data[at + 1];
        const std::size_t length = std::min<std::size_t>(data[at + 2], size - at - 3);
        const QByteArray block = Bytes(data + at + 3, length);
        at += 3 + length;
        // Every byte value, the states beyond the named ones included.
        Window->Conversation->OperationState = static_cast<TK7MemLoaderFm::TOperationState>(state);
        emit Window->QBP->OnReceive(Window->QBP, QVariant(block));
        Require(QApplication::activeModalWidget() == nullptr, "no box left open");
    }
    return 0;
}
