/*
 * Compares the variant server's current VA and IVA checksums with those kept in the registry under
 * application 254, and records them there. Both functions fetch the two services from the plugin
 * host, read both current checksums and then open the key. Saving opens the key for writing,
 * writes IVA then VA, commits and closes. Checking opens it without write access, reads both
 * values, closes it, and reports a change when either read failed or either value differs.
 */
#include "CCodingChangeChecker.h"

#include "HmiAssert.h"
#include "ICfgVaultService.h"
#include "IHmiVariantServer.h"
#include "PluginInstanceGetter.h"
#include "QTX_tracesite.h"

QTX_SCOPE(DiagAid_CCodingChangeChecker, 4);

namespace {
// The registry's invalid handle.
const unsigned int HKEY_INVALID = 0;
} // namespace

bool CCodingChangeChecker::saveCodingCheckSum()
{
    IHmiVariantServer* variantServer = modhost::get<IHmiVariantServer>();
    ICfgVaultService* registryService = modhost::get<ICfgVaultService>();
    // Without either service there is nothing to record or nowhere to keep it.
    if (!HMI_ASSERT(nullptr != variantServer) || !HMI_ASSERT(nullptr != registryService)) {
        return false;
    }
    const unsigned int uIVAchk = variantServer->getIVACheckSum();
    const unsigned int uVAchk = variantServer->getVACheckSum();
    QTX_TRACE(DiagAid_CCodingChangeChecker, "saveCodingCheckSum uIVAchk: 0x%x", uIVAchk);
    QTX_TRACE(DiagAid_CCodingChangeChecker, "saveCodingCheckSum uVAchk: 0x%x", uVAchk);

    // The second argument is true here and false in hasCodingFilesChanged, where the key is only
    // read.
    const unsigned int regDefaultKey = registryService->regKeyOpen(IDREG_APPLICATION, true);
    if (!HMI_ASSERT((HKEY_INVALID != regDefaultKey))) {
        return false;
    }
    // Every step runs even when one before it failed; each failure is reported.
    HMI_ASSERT(registryService->regWriteProfileInt(regDefaultKey,IDREG_IVA_CHECKSUM,uIVAchk));
    HMI_ASSERT(registryService->regWriteProfileInt(regDefaultKey,IDREG_CODING_CHECKSUM,uVAchk));
    HMI_ASSERT(registryService->regKeyCommit(regDefaultKey));
    HMI_ASSERT(registryService->regKeyClose(regDefaultKey));
    // True even when a write, the commit or the close failed. Only a missing service or an
    // unopened key gives false.
    return true;
}

bool CCodingChangeChecker::hasCodingFilesChanged()
{
    IHmiVariantServer* variantServer = modhost::get<IHmiVariantServer>();
    ICfgVaultService* registryService = modhost::get<ICfgVaultService>();
    if (!HMI_ASSERT(nullptr != variantServer) || !HMI_ASSERT(nullptr != registryService)) {
        return false;
    }
    const unsigned int uIVAchk = variantServer->getIVACheckSum();
    const unsigned int uVAchk = variantServer->getVACheckSum();

    const unsigned int regKey = registryService->regKeyOpen(IDREG_APPLICATION, false);
    if (!HMI_ASSERT((HKEY_INVALID != regKey))) {
        return false;
    }
    // These starting values only show up in the trace: a failed read already counts as a change,
    // so they never decide the result on their own.
    unsigned int uStoredVAchk = 0xFFFFFFFFu;
    unsigned int uStoredIVAchk = 0xFFFFFFFFu;
    const bool bVARead = registryService->regReadProfileInt(regKey, IDREG_CODING_CHECKSUM, uStoredVAchk);
    const bool bIVARead = registryService->regReadProfileInt(regKey, IDREG_IVA_CHECKSUM, uStoredIVAchk);
    // The key is closed before the comparison, since both values are already in hand.
    registryService->regKeyClose(regKey);

    // Example: stored VA 0x1234 and IVA 0x5678 against current VA 0x1234 and IVA 0x5679 gives
    // true. On a first start nothing is stored, so both reads fail and the result is true whatever
    // the checksums are.
    const bool bChanged = !bVARead || !bIVARead || uStoredVAchk != uVAchk || uStoredIVAchk != uIVAchk;
    QTX_TRACE(DiagAid_CCodingChangeChecker,
              "hasCodingFilesChanged %d: VA 0x%x (stored 0x%x), IVA 0x%x (stored 0x%x)", bChanged ? 1 : 0, uVAchk,
              uStoredVAchk, uIVAchk, uStoredIVAchk);
    return bChanged;
}
