/*
 * Copies the host's length answer, narrowed to float, into the asked internode's record, where the
 * diameter handler reads it; param->value stays unchanged.
 */
#include "plugin/Lengthzz.h"

#include "handlers/AskedInternode.h"
#include "handlers/Records.h"
#include "host/DecompAxeLevel.h"

Lengthzz::Lengthzz(void* owner) : Orvex::subscriber<messageOrvexElemLength>(owner) {}

Lengthzz::~Lengthzz() = default;

void Lengthzz::on_notify(const messageOrvexElemLength&, Orvex::paramMsg* param) {
  DecompAxeLevel* internode = askedInternode(param);
  if (internode == nullptr) return;
  // Only a length still unset (0, -0 included) takes the host's answer.
  float* length = findRecord(internode, records::kLength);
  if (length == nullptr || !(*length == 0.0f)) return;
  *length = static_cast<float>(param->value);
  // The pointer is the one the record already holds, so modifyAdditionalData returns early and
  // releases nothing.
  storeBack(internode, records::kLength, length);
}
