// The timecode decoders and the AppleMIDI responder on any datagram: readings only for their protocol's
// bytes, never a crash; the MTC assembly keeps its state across inputs as it does across datagrams.
#include "timecode/applemidi_session.h"
#include "timecode/artnet_decoder.h"
#include "timecode/mtc_assembler.h"
#include "timecode/prodjlink_decoder.h"
#include "timecode/rtpmidi_decoder.h"

#include <cstdlib>

using namespace cuevane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MtcAssembler mtc;
    static AppleMidiResponder responder(42);
    const QByteArrayView datagram(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString sender = QStringLiteral("10.0.0.%1").arg(size % 4);
    for (const DecodeOutput& out : {decodeArtNet(datagram, sender, 0), decodeProDjLink(datagram, sender, 0),
                                    decodeRtpMidi(datagram, sender, sender, 0, mtc)})
        for (const TimeCodeSignal& r : out.readings)
            if (r.tc().size() < 11) std::abort();  // hh:mm:ss:ff at least
    (void)responder.handle(datagram, sender, size % 2 == 0, size);
    if (responder.sessionCount() > 16) std::abort();
    return 0;
}
