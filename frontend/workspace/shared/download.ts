import { useCallback } from "react";

import { downloadFile, type DownloadedFile } from "../../host/commands";
import { useToasts } from "./toasts";

// The file is there even though nothing opened it: the teacher learns where to find it.
export const unopenedFileNotice = ({ folder, fileName }: DownloadedFile) =>
  `Fichier enregistré dans ${folder} : ${fileName}, aucune application ne l'a ouvert`;

// Saves a file link in the download folder and has the desktop open the copy. A failed download
// rejects; a saved file that no application opened is told in a notice, not as a failure.
export function useDownloadFile() {
  const { showInfo } = useToasts();
  return useCallback(
    async (url: string, fileName: string) => {
      const saved = await downloadFile(url, fileName);
      if (!saved.opened) showInfo(unopenedFileNotice(saved));
    },
    [showInfo],
  );
}
