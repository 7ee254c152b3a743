// The e:cue messages of the OSC hub: whole DMX universes from an e:cue controller, and the
// challenge with which the controller checks that this server holds the shared key. Both are
// encrypted (control/ecue_cipher.h).

#include "control/qel_iodmx.h"
#include "control/qel_osc.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr size_t max_challenge = 300;

// The two arguments of both messages: an int32 and a blob, nothing else.
bool int_and_blob(const osc::ReceivedMessage& message, int32_t& number, const void*& blob, osc::osc_bundle_element_size_t& size)
{
    if (message.ArgumentCount() != 2) {
        return false;
    }
    osc::ReceivedMessageArgumentIterator argument = message.ArgumentsBegin();
    if (!argument->IsInt32()) {
        return false;
    }
    number = argument->AsInt32Unchecked();
    ++argument;
    if (!argument->IsBlob()) {
        return false;
    }
    argument->AsBlobUnchecked(blob, size);
    return true;
}

}  // namespace

void qel_osc::build_ecue_keys()
{
    ecue = ecue_keys_from_settings();
}

void qel_osc::receive_ecue_dmxarray(const osc::ReceivedMessage& message)
{
    int32_t unused = 0;
    const void* blob = nullptr;
    osc::osc_bundle_element_size_t size = 0;
    if (!int_and_blob(message, unused, blob, size) || size < 0) {
        return;
    }
    std::vector<uint8_t> plain;
    if (!ecue_decrypt(ecue.array, ecue.iv, static_cast<const uint8_t*>(blob), static_cast<size_t>(size), plain)) {
        return;
    }
    // 4 bytes, the levels from channel 1 on, 4 bytes; more than a universe is refused.
    uint8_t levels[dmx_channel_count] = {};
    if (plain.size() > 8) {
        const size_t count = plain.size() - 8;
        if (count > dmx_channel_count) {
            return;
        }
        std::memcpy(levels, plain.data() + 4, count);
    }
    if (qel_iodmx* dmx = qel_iodmx::instance()) {
        dmx->take_input(levels);
    }
}

void qel_osc::receive_ecue_challenge(const osc::ReceivedMessage& message, const osc_sender& sender)
{
    int32_t port = 0;
    const void* blob = nullptr;
    osc::osc_bundle_element_size_t size = 0;
    if (!int_and_blob(message, port, blob, size) || size < 0 || static_cast<size_t>(size) > max_challenge ||
        port < 1 || port > 65535 || sender.address == 0 || sender.address == osc_local_sender.address) {
        return;
    }
    const std::vector<uint8_t> answer =
        ecue_encrypt(ecue.answer, ecue.iv, static_cast<const uint8_t*>(blob), static_cast<size_t>(size));
    if (answer.empty()) {
        return;
    }
    char buffer[1024];
    osc::OutboundPacketStream packet(buffer, sizeof buffer);
    try {
        packet << osc::BeginBundle(1) << osc::BeginMessage("/qel/ecue/challenge") << static_cast<osc::int32>(7000)
               << osc::Blob(answer.data(), static_cast<osc::osc_bundle_element_size_t>(answer.size()))
               << osc::EndMessage << osc::EndBundle;
    } catch (...) {
        return;
    }
    // A socket of its own for this one answer, past the hub's endpoints and switches.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(sender.address);
    ::sendto(fd, packet.Data(), packet.Size(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
    ::close(fd);
}
