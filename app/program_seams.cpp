#include "app/program_seams.h"

#include "compositing/qel_render_outputs.h"
#include "control/qel_ecue_output.h"
#include "shell/log.h"
#include "shell/qel_seam.h"

void fill_program_seams()
{
    static qel_ecue_output ecue_output;
    ecue_output_seam.fill(&ecue_output);
}

int report_empty_seams()
{
    const std::vector<std::string> empty = qel_seam_base::empty_seams();
    for (const std::string& name : empty) {
        log_printf("program_seams - seam not filled: %s", name.c_str());
    }
    return static_cast<int>(empty.size());
}
